#include "cli/report/log_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace velkano::cli {

namespace fs = std::filesystem;

namespace {

// The system's words for a failed filesystem call, without the library's prefix.
std::string Reason(const std::error_code& error) { return error.message(); }

}  // namespace

bool LogFilesOf(const std::vector<std::string>& paths, std::vector<std::string>& files, std::string& error) {
  std::set<fs::path> seen;
  auto addOnce = [&](const fs::path& file) {
    std::error_code ec;
    fs::path same = fs::weakly_canonical(file, ec);
    if (ec) same = file;
    if (seen.insert(same).second) files.push_back(file.string());
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      error = path + ": " + (ec ? Reason(ec) : std::string("no such file or folder"));
      return false;
    }
    if (!fs::is_directory(status)) {
      addOnce(path);
      continue;
    }
    std::vector<fs::path> logs;
    fs::directory_iterator entries(path, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      std::error_code typeError;
      const fs::path& entry = entries->path();
      if (entry.extension() == ".jsonl" && entries->is_regular_file(typeError)) logs.push_back(entry);
    }
    if (ec) {
      error = path + ": " + Reason(ec);
      return false;
    }
    std::sort(logs.begin(), logs.end());
    for (const fs::path& log : logs) addOnce(log);
  }
  return true;
}

std::unique_ptr<LineReader> LineReader::Open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LineReader>(new LineReader(file));
}

LineReader::LineReader(std::FILE* file) : file_(file), buffer_(kMaxLineBytes) {}

LineReader::~LineReader() { std::fclose(file_); }

// Moves what is left to the front and reads after it; false when nothing more came.
bool LineReader::Fill() {
  if (eof_ || failed_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_)) {
      failed_ = true;
      error_ = std::strerror(errno ? errno : EIO);
    }
    eof_ = true;
    return false;
  }
  return true;
}

bool LineReader::Next(std::string_view& line) {
  unended_ = tooLong_ = false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    if (newline) {
      const std::size_t length = static_cast<const char*>(newline) - start;
      begin_ += length + 1;
      if (skipping_) {  // the rest of a line too long, already reported
        skipping_ = false;
        continue;
      }
      line = std::string_view(start, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    if (begin_ == 0 && end_ == buffer_.size()) {  // a whole buffer without a line end
      if (skipping_) {
        begin_ = end_;
        continue;
      }
      line = std::string_view(start, end_);
      tooLong_ = skipping_ = true;
      begin_ = end_;  // Fill() moves nothing; the line's view stays until the next call
      return true;
    }
    if (!Fill()) {
      if (failed_ || begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      if (skipping_) {
        skipping_ = false;
        return false;
      }
      unended_ = true;
      return true;
    }
  }
}

}  // namespace velkano::cli
