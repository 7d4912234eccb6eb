#pragma once
// One log line to a LogRecord, with the reason when the line is not a record.
#include <memory>
#include <string>
#include <string_view>

#include "cli/report/log_record.h"

namespace velkano::cli {

class RecordParser {
 public:
  RecordParser();
  ~RecordParser();
  RecordParser(const RecordParser&) = delete;
  RecordParser& operator=(const RecordParser&) = delete;

  // Parses line (without its line end) into record; false with a short reason ("not
  // JSON at byte 12", "missing key 'port'", "'seconds' is not a number") when the line is
  // not a whole record. Keys the report does not use are skipped, so newer records read.
  // record's strings keep their storage from line to line; its pack and model lie in the
  // line (in this parser's copy of it), until the next line is parsed.
  bool Parse(std::string_view line, LogRecord& record, std::string& reason);
  // The same for a line followed by a '\0' (line[length]), parsed where it lies: its
  // texts are unescaped in place, so the line is not the same afterwards. The log's
  // blocks of lines are read this way, without a copy.
  bool ParseInPlace(char* line, std::size_t length, LogRecord& record, std::string& reason);

 private:
  struct Handler;
  std::unique_ptr<Handler> handler_;
  std::string copy_;  // Parse's line, with its '\0'

};

}  // namespace velkano::cli
