#include "record/phone_log.h"

#include "record/phone_record.h"

namespace velkano {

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
  error_ = "cannot write the log " + path_ + ": " + file_->LastError();
  return false;
}

}  // namespace velkano
