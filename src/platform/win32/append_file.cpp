#include "platform/append_file.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/win32/win32_port.h"

namespace velkano {

namespace {

class Win32AppendFile final : public AppendFile {
 public:
  explicit Win32AppendFile(HANDLE file) : file_(file) {}
  ~Win32AppendFile() override { CloseHandle(file_); }

  bool AppendDurably(std::string_view line) override {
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

  // Cuts the file where the line began: its size less what went in. The append handle
  // cannot set the end of the file, a second handle to the same file can.
  void TakeBack(DWORD written) {
    LARGE_INTEGER size{};
    if (written == 0 || !GetFileSizeEx(file_, &size) || size.QuadPart < written) return;
    const HANDLE cut = ReOpenFile(file_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (cut == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER begin{};
    begin.QuadPart = size.QuadPart - written;
    if (SetFilePointerEx(cut, begin, nullptr, FILE_BEGIN)) SetEndOfFile(cut);
    CloseHandle(cut);
  }

  HANDLE file_;
  bool removed_ = false;
  std::string error_;
};

std::string KindFault(FileKind kind) { return std::string("it is ") + FileKindText(kind) + ", not a regular file"; }

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error) {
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
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    file = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShare, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = win32::ErrorText(GetLastError());
    return nullptr;
  }
  auto opened = std::make_unique<Win32AppendFile>(file);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = KindFault(GetFileType(file) == FILE_TYPE_PIPE ? FileKind::Fifo : FileKind::Device);
    return nullptr;
  }
  return opened;
}

}  // namespace velkano
