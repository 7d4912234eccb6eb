#include "platform/append_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/win32/win32_port.h"

namespace velkano {

namespace {

constexpr DWORD kLockOffsetHigh = static_cast<DWORD>(kAppendLockOffset >> 32);
static_assert((kAppendLockOffset & 0xFFFFFFFFu) == 0, "the lock byte's offset is its high part alone");

// The exclusive lock on the file for one append, taken with LockFileEx (other handles of
// this program and other programs wait for it); polled, so that a writer that holds it for
// good costs a bounded wait.
class FileLock {
 public:
  FileLock(HANDLE file, std::chrono::milliseconds wait) : file_(file) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      OVERLAPPED at{};
      at.OffsetHigh = kLockOffsetHigh;
      if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        held_ = true;
        return;
      }
      if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
        error_ = GetLastError();
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      Sleep(static_cast<DWORD>(pause.count()));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  ~FileLock() {
    if (!held_) return;
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(file_, 0, 1, 0, &at);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }
  DWORD Error() const { return error_; }  // 0: the wait ran out
  // A file system with no locks at all (some network ones): no writer can take one there,
  // so the append goes ahead without, as it always did.
  bool NoLocksHere() const { return error_ == ERROR_NOT_SUPPORTED || error_ == ERROR_INVALID_FUNCTION; }

 private:
  HANDLE file_;
  bool held_ = false;
  DWORD error_ = 0;
};

class Win32AppendFile final : public AppendFile {
 public:
  // lockHandle: file, or a second handle with write access where file may not be read
  // (LockFileEx wants read or write data access; an append handle has neither).
  Win32AppendFile(HANDLE file, HANDLE lockHandle, std::chrono::milliseconds lockWait)
      : file_(file), lockHandle_(lockHandle), lockWait_(lockWait) {}
  ~Win32AppendFile() override {
    if (lockHandle_ != file_ && lockHandle_ != INVALID_HANDLE_VALUE) CloseHandle(lockHandle_);
    CloseHandle(file_);
  }

  bool AppendDurably(std::string_view line) override {
    const FileLock lock(lockHandle_, lockWait_);
    if (!lock.Held() && !lock.NoLocksHere()) {
      if (lock.Error() != 0) {
        error_ = "cannot lock it: " + win32::ErrorText(lock.Error());
        return false;
      }
      error_ = LockWaitFault(lockWait_);
      return false;
    }
    LARGE_INTEGER before{};
    if (!GetFileSizeEx(file_, &before)) return Failed(GetLastError());
    begin_ = before.QuadPart;
    std::string record = EndsInLineBreak() ? std::string() : std::string("\n");
    record += line;
    DWORD written = 0;
    if (!WriteFile(file_, record.data(), static_cast<DWORD>(record.size()), &written, nullptr)) {
      const DWORD error = GetLastError();
      TakeBack(written);
      return Failed(error);
    }
    // A short write (a full disk): the part that went in is taken back.
    if (written != record.size()) {
      TakeBack(written);
      return Failed(ERROR_DISK_FULL);
    }
    if (!FlushFileBuffers(file_)) {
      const DWORD error = GetLastError();
      TakeBack(written);
      return Failed(error);
    }
    FILE_STANDARD_INFO info{};
    if (GetFileInformationByHandleEx(file_, FileStandardInfo, &info, sizeof info) &&
        (info.DeletePending || info.NumberOfLinks == 0)) {
      removed_ = true;
      error_ = "the file was removed (or its folder)";
      return false;
    }
    return true;
  }
  bool Removed() const override { return removed_; }
  std::string LastError() const override { return error_; }

 private:
  bool Failed(DWORD error) {
    error_ = win32::ErrorText(error);
    return false;
  }

  // Whether the file is empty or ends in '\n'; true when that cannot be read.
  bool EndsInLineBreak() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size) || size.QuadPart == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    return !ReadFile(file_, &last, 1, &read, &at) || read != 1 || last == '\n';
  }

  // Under the lock the write began at begin_: the file is cut there when it still ends
  // with this write's bytes (a writer that takes no lock may have appended after them;
  // its line is left whole). The append handle cannot set the end of the file, a second
  // handle to the same file can.
  void TakeBack(DWORD written) {
    LARGE_INTEGER size{};
    if (written == 0 || !GetFileSizeEx(file_, &size) || size.QuadPart != begin_ + written) return;
    const HANDLE cut = ReOpenFile(file_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (cut == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER begin{};
    begin.QuadPart = begin_;
    if (SetFilePointerEx(cut, begin, nullptr, FILE_BEGIN)) SetEndOfFile(cut);
    FlushFileBuffers(cut);
    CloseHandle(cut);
  }

  HANDLE file_;
  HANDLE lockHandle_;
  std::chrono::milliseconds lockWait_;
  LONGLONG begin_ = 0;
  bool removed_ = false;
  std::string error_;
};

std::string KindFault(FileKind kind) { return std::string("it is ") + FileKindText(kind) + ", not a regular file"; }

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error,
                                           std::chrono::milliseconds lockWait) {
  // What is there is looked at before it is opened: a COM port, a pipe or a folder is
  // never opened for writing.
  if (const auto facts = InspectFile(path, error); facts && facts->kind != FileKind::Regular) {
    error = KindFault(facts->kind);
    return nullptr;
  }
  // Append access: every write goes to the end of the file, whoever else writes. Read
  // access when allowed: it tells whether the file ends in a line break.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, kShare, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE lockHandle = file;
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShare, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    lockHandle = file == INVALID_HANDLE_VALUE ? file : ReOpenFile(file, GENERIC_WRITE, kShare, 0);
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = win32::ErrorText(GetLastError());
    return nullptr;
  }
  if (lockHandle == INVALID_HANDLE_VALUE) {
    error = "cannot open it for locking: " + win32::ErrorText(GetLastError());
    CloseHandle(file);
    return nullptr;
  }
  auto opened = std::make_unique<Win32AppendFile>(file, lockHandle, lockWait);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = KindFault(GetFileType(file) == FILE_TYPE_PIPE ? FileKind::Fifo : FileKind::Device);
    return nullptr;
  }
  return opened;
}

}  // namespace velkano
