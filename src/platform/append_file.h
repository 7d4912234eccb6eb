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
  // when either fails (LastError() says why). A line the disk took only part of is taken
  // back (the file cut to where it began), so no torn line stays. When the file does not
  // end in a line break (a writer that crashed), one goes first in the same write, so
  // the line stands on its own. After the write the file must still be linked: a file
  // removed meanwhile (its folder too) keeps nothing, and that fails as Removed().
  virtual bool AppendDurably(std::string_view line) = 0;
  virtual bool Removed() const = 0;
  virtual std::string LastError() const = 0;
};

// Opens path for appending, creating it if need be; nothing, with the reason in error,
// when it cannot be opened for writing or is not a regular file: a FIFO, a device, a
// directory or a socket is refused without waiting and without a byte written to it.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error);

}  // namespace velkano
