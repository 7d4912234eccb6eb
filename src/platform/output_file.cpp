#include "platform/output_file.h"

#include "platform/file_system.h"

namespace velkano {

namespace {

constexpr const char* kLeft = "; it is left as it is";

bool Same(const FileFacts& a, const FileFacts& b) {
  if (a.kind == FileKind::Device && b.kind == FileKind::Device) return a.device == b.device;
  return a.identity == b.identity;
}

}  // namespace

bool OutputFileAllowed(const std::string& path, const std::vector<OutputInput>& inputs, std::string& reason) {
  std::string error;
  const auto output = InspectFile(path, error);
  if (!output) {
    if (error.empty()) return true;  // nothing there yet
    reason = "cannot be checked: " + error;
    return false;
  }
  if (output->kind != FileKind::Regular) {
    reason = std::string("is ") + FileKindText(output->kind) + ", not a regular file" + kLeft;
    return false;
  }
  // Each input looked at once: a report may read thousands of logs.
  for (const OutputInput& input : inputs) {
    const auto facts = InspectFile(input.path, error);
    if (facts && Same(*output, *facts)) {
      reason = "is " + input.what + kLeft;
      return false;
    }
  }
  return true;
}

bool WriteOutputFile(const std::string& path, const std::vector<OutputInput>& inputs,
                     std::span<const std::uint8_t> bytes, std::string& reason) {
  if (std::string fault; !OutputFileAllowed(path, inputs, fault)) {
    reason = path + " " + fault;
    return false;
  }
  return ReplaceFileDurably(path, bytes, reason);
}

}  // namespace velkano
