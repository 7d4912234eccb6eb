#include "platform/append_file.h"

#include <windows.h>

#include "platform/win32/win32_port.h"

namespace velkano {

namespace {

class Win32AppendFile final : public AppendFile {
 public:
  explicit Win32AppendFile(HANDLE file) : file_(file) {}
  ~Win32AppendFile() override { CloseHandle(file_); }

  bool AppendDurably(std::string_view line) override {
    DWORD written = 0;
    if (!WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return Failed();
    if (written != line.size()) return Failed(ERROR_DISK_FULL);
    if (!FlushFileBuffers(file_)) return Failed();
    return true;
  }
  std::string LastError() const override { return error_; }

 private:
  bool Failed(DWORD error = GetLastError()) {
    error_ = win32::ErrorText(error);
    return false;
  }

  HANDLE file_;
  std::string error_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error) {
  // Append access alone: every write goes to the end of the file, whoever else writes.
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = win32::ErrorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32AppendFile>(file);
}

}  // namespace velkano
