#pragma once
// A file that whole lines are appended to, each one on the disk before the call returns.
// Several programs may append to one file at once: each line goes out in one write at the
// file's end, so no line is ever torn or overwritten by another's.
#include <memory>
#include <string>
#include <string_view>

namespace velkano {

class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // One write of the whole line at the end of the file, then flushed to the disk; false
  // when either fails (LastError() says why).
  virtual bool AppendDurably(std::string_view line) = 0;
  virtual std::string LastError() const = 0;
};

// Opens path for appending, creating it if need be; nothing, with the system's reason in
// error, when it cannot be opened for writing.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error);

}  // namespace velkano
