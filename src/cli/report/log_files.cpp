#include "cli/report/log_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/file_system.h"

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
    if (fs::is_regular_file(status)) {
      addOnce(path);
      continue;
    }
    if (!fs::is_directory(status)) {  // a FIFO or a device would hold the report up, or never end
      std::string why;
      const auto facts = InspectFile(path, why);
      error = path + ": " + (facts ? std::string("it is ") + FileKindText(facts->kind) + ", not a log file or a folder"
                                   : why.empty() ? std::string("no such file or folder") : why);
      return false;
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

std::unique_ptr<BlockReader> BlockReader::Open(const std::string& path, std::size_t fileIndex, std::string& error) {
  std::FILE* file = OpenRegularFileToRead(path, error);
  if (!file) return nullptr;
  return std::unique_ptr<BlockReader>(new BlockReader(file, fileIndex));
}

BlockReader::~BlockReader() { std::fclose(file_); }

std::size_t BlockReader::Read() {
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (end_ < buffer_.size()) {
    eof_ = true;
    if (std::ferror(file_)) {
      failed_ = true;
      error_ = std::strerror(errno ? errno : EIO);
    }
  }
  return end_;
}

bool BlockReader::Next(LineBlock& block) {
  block.file = fileIndex_;
  block.firstLine = nextLine_;
  block.unendedLast = false;
  block.tooLongLines.clear();
  block.text.clear();
  block.text.reserve(kBlockBytes + kReadBytes);
  while (block.text.size() < kBlockBytes) {
    if (begin_ == end_) {
      if (eof_) break;
      Read();
      if (failed_) return false;
      continue;
    }
    const char* start = buffer_.data() + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
    begin_ += length + (newline ? 1 : 0);
    if (skipping_) {  // the rest of a line too long, already counted
      skipping_ = !newline;
      continue;
    }
    if (partial_.size() + length > kMaxLineBytes) {
      block.tooLongLines.push_back(nextLine_++);
      block.text.push_back('\n');  // stands for it, so that the lines keep their numbers
      partial_.clear();
      skipping_ = !newline;
      continue;
    }
    if (!newline) {  // the start of a line: its rest comes with the next read
      partial_.append(start, length);
      continue;
    }
    block.text += partial_;
    partial_.clear();
    block.text.append(start, length + 1);
    ++nextLine_;
  }
  if (eof_ && begin_ == end_ && !partial_.empty()) {  // the file ends without a line end
    block.text += partial_;
    partial_.clear();
    block.unendedLast = true;
    ++nextLine_;
  }
  return !block.text.empty();
}

}  // namespace velkano::cli
