#pragma once
// The logs a report reads: the files its PATHs name, each read line by line in bounded
// memory, whatever the size of the file or of a line.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkano::cli {

// A PATH is a log file, or a folder whose *.jsonl files directly inside are logs (in name
// order). Each file is listed once, however many PATHs lead to it. False, with "PATH:
// reason" in error, for the first PATH that cannot be read.
bool LogFilesOf(const std::vector<std::string>& paths, std::vector<std::string>& files, std::string& error);

class LineReader {
 public:
  // A longer line is not a record; only its start is kept (and the line reported).
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  // Opens path; nothing, with the system's reason in error, when it cannot be read.
  static std::unique_ptr<LineReader> Open(const std::string& path, std::string& error);
  ~LineReader();

  // The next line without its line end; false at the end of the file or on a read error
  // (Failed()). The line stays valid until the next call.
  bool Next(std::string_view& line);
  // The line given last ended with the file instead of a line end (a torn last line).
  bool Unended() const { return unended_; }
  // The line given last was longer than kMaxLineBytes (line holds its start).
  bool TooLong() const { return tooLong_; }
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

 private:
  explicit LineReader(std::FILE* file);
  bool Fill();

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false, unended_ = false, tooLong_ = false, skipping_ = false;
  std::string error_;
};

}  // namespace velkano::cli
