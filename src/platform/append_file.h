#pragma once
// A file that whole lines are appended to, each one on the disk before the call returns.
// Several writers may append to one file at once (stations of one program, other programs):
// each line goes out in one write at the file's end under an exclusive lock on the file,
// held for the write, its flush and any take-back, so no line is ever torn, overwritten or
// cut by another's. Each writer opens the file itself (the lock belongs to the opening).
// On a file system that has no locks at all, lines are appended without one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkano {

// How long a writer waits for another to let go of the file's lock before it gives up on
// its line (a writer that holds it longer is stuck: paused, or on a dead network share).
inline constexpr std::chrono::milliseconds kAppendLockWait{10'000};

// On Windows the lock is a byte range lock on this one byte, far past any log's end: a
// locked range also bars other handles from writing it, so it must be one no writer ever
// writes. Every writer of a log locks this same byte.
inline constexpr std::uint64_t kAppendLockOffset = std::uint64_t{1} << 62;

// "another writer held the file's lock for over 10 s" (or "100 ms"): why an append that
// waited out lockWait wrote nothing.
inline std::string LockWaitFault(std::chrono::milliseconds lockWait) {
  const auto ms = lockWait.count();
  return "another writer held the file's lock for over " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // One write of the whole line at the end of the file, then flushed to the disk; false
  // when either fails (LastError() says why). A line the disk took only part of is taken
  // back (the file cut to where it began, if no writer that takes no lock wrote after it),
  // so no torn line stays. A lock not taken within the wait fails with nothing written.
  // When the file does not end in a line break (a writer that crashed), one goes first in
  // the same write, so the line stands on its own. After the write the file must still be linked: a file
  // removed meanwhile (its folder too) keeps nothing, and that fails as Removed().
  virtual bool AppendDurably(std::string_view line) = 0;
  virtual bool Removed() const = 0;
  virtual std::string LastError() const = 0;
};

// Opens path for appending, creating it if need be; nothing, with the reason in error,
// when it cannot be opened for writing or is not a regular file: a FIFO, a device, a
// directory or a socket is refused without waiting and without a byte written to it.
// lockWait: how long each append waits for the file's lock.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error,
                                           std::chrono::milliseconds lockWait = kAppendLockWait);

}  // namespace velkano
