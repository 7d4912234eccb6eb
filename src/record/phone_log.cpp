#include "record/phone_log.h"

#include "platform/file_system.h"
#include "record/phone_record.h"

namespace velkano {

bool PhoneLog::PathAllowed(const std::string& path, const std::vector<std::string>& ports, const std::string& catalog,
                           std::string& reason) {
  const std::string refused = "cannot open the log " + path + ": ";
  for (const std::string& port : ports) {
    if (SameFile(path, port)) {
      reason = refused + "it is the port " + port + " (a record would go down the phone's line)";
      return false;
    }
  }
  if (!catalog.empty() && SameFile(path, catalog)) {
    reason = refused + "it is the catalogue file " + catalog;
    return false;
  }
  std::string error;
  if (const auto facts = InspectFile(path, error); facts && facts->kind != FileKind::Regular) {
    reason = refused + "it is " + FileKindText(facts->kind) + ", not a regular file";
    return false;
  }
  return true;
}

std::unique_ptr<PhoneLog> PhoneLog::Open(const std::string& path, const std::string& port, std::string& error) {
  std::string reason;
  auto file = OpenAppendFile(path, reason);
  if (!file) {
    error = "cannot open the log " + path + ": " + reason;
    return nullptr;
  }
  return std::unique_ptr<PhoneLog>(new PhoneLog(std::move(file), path, port));
}

bool PhoneLog::Append(const PhoneOutcome& outcome) { return Append(outcome, port_); }

bool PhoneLog::Append(const PhoneOutcome& outcome, std::string_view port) {
  std::string line = "{";
  line += PhoneRecordFields(outcome, port);
  line += "}\n";
  if (file_->AppendDurably(line)) return true;
  failed_ = true;
  const std::string lost = "the record of phone " + std::to_string(outcome.phone) + " is not in it";
  error_ = file_->Removed() ? "the log " + path_ + " was removed during the run (the file or its folder): " + lost +
                                  "; the run stops"
                            : "cannot write the log " + path_ + ": " + file_->LastError() + "; " + lost;
  return false;
}

}  // namespace velkano
