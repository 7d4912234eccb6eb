#include "platform/output_file.h"

#include <filesystem>

#include "platform/file_system.h"

namespace velkano {

namespace {

constexpr const char* kLeft = "; it is left as it is";

bool Same(const FileFacts& a, const FileFacts& b) {
  if (a.kind == FileKind::Device && b.kind == FileKind::Device) return a.device == b.device;
  return a.identity == b.identity;
}

// Two names of one file, the second one perhaps not made yet.
bool SamePath(const std::string& a, const std::string& b) {
  if (SameFile(a, b)) return true;
  std::error_code error;
  const auto first = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto second = std::filesystem::weakly_canonical(b, error);
  return !error && first == second;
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

bool RunFileAllowed(const std::string& path, const std::vector<RunNeighbour>& others, std::string& reason) {
  for (const RunNeighbour& other : others) {
    if (other.path.empty()) continue;
    if (other.byPath ? SamePath(path, other.path) : SameFile(path, other.path)) {
      reason = "it is " + other.what;
      return false;
    }
  }
  std::string error;
  if (const auto facts = InspectFile(path, error); facts && facts->kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(facts->kind) + ", not a regular file";
    return false;
  }
  return true;
}

}  // namespace velkano
