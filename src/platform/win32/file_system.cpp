#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace velkano {

namespace {

// The system's text for an error code (this library stands below the port's).
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length && text ? std::string(text, length) : "";
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result.empty() ? "error " + std::to_string(error) : result;
}

// A handle closed on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle over: no longer closed here.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  bool Close() {
    if (!valid()) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// The DOS device a path names ("COM7" for "com7", "\\.\COM7" or "COM7:"), or "" for a
// path in the file system. Such a path is never opened here: opening a port sets its lines.
std::string DeviceName(const std::string& path) {
  std::string name = path;
  if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("//./", 0) == 0) name = name.substr(4);
  else if (name.find_first_of("\\/") != std::string::npos) return {};
  if (!name.empty() && name.back() == ':') name.pop_back();
  if (name.empty()) return {};
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return name;
  // A COM port is a device whether or not it is there now; any other DOS device only when
  // the system knows the name.
  if (name.size() > 3 && name.rfind("COM", 0) == 0 &&
      name.find_first_not_of("0123456789", 3) == std::string::npos)
    return name;
  char target[1024];
  return QueryDosDeviceA(name.c_str(), target, sizeof target) != 0 ? name : std::string();
}

FileKind KindOf(HANDLE handle, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return FileKind::Regular;
    case FILE_TYPE_PIPE: return FileKind::Fifo;
    case FILE_TYPE_CHAR: return FileKind::Device;
    default: return FileKind::Other;
  }
}

// The SID of the user running the program, as text ("S-1-5-21-..."); "" when unknown.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::string text;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint64_t> buffer((size + 7) / 8);  // aligned for TOKEN_USER
  char* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

}  // namespace

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Regular: return "a regular file";
    case FileKind::Directory: return "a directory";
    case FileKind::Fifo: return "a pipe";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Other: break;
  }
  return "not a regular file";
}

std::optional<FileFacts> InspectFile(const std::string& path, std::string& error) {
  error.clear();
  if (const std::string device = DeviceName(path); !device.empty()) {
    FileFacts facts;
    facts.kind = FileKind::Device;
    facts.device = std::hash<std::string>{}(device) | 1u;
    return facts;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) error = SystemText(code);
    return std::nullopt;
  }
  // No access asked for: the file's facts only. Backup semantics open a folder too.
  Handle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    error = SystemText(GetLastError());
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    error = SystemText(GetLastError());
    return std::nullopt;
  }
  FileFacts facts;
  facts.kind = KindOf(file.get(), info.dwFileAttributes);
  facts.identity = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return facts;
}

std::optional<FileFacts> InspectStandardStream(int /*stream*/) { return std::nullopt; }

bool SameFile(const std::string& a, const std::string& b) {
  std::string error;
  const auto first = InspectFile(a, error);
  const auto second = InspectFile(b, error);
  if (!first || !second) return false;
  if (first->kind == FileKind::Device && second->kind == FileKind::Device) return first->device == second->device;
  return first->kind != FileKind::Device && second->kind != FileKind::Device && first->identity == second->identity;
}

bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                     std::string& reason) {
  bytes.clear();
  if (!DeviceName(path).empty()) {
    reason = "it is a device, not a regular file";
    return false;
  }
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    reason = SystemText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    reason = SystemText(GetLastError());
    return false;
  }
  const FileKind kind = KindOf(file.get(), info.dwFileAttributes);
  if (kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(kind) + ", not a regular file";
    return false;
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > limit) {
    reason = "it is " + std::to_string(size) + " bytes, over " + std::to_string(limit);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) {
        reason = "it grew over " + std::to_string(limit) + " bytes while being read";
        bytes.clear();
        return false;
      }
      bytes.resize(bytes.size() + 1);
    }
    DWORD n = 0;
    if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
      reason = SystemText(GetLastError());
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return true;
}

std::FILE* OpenRegularFileToRead(const std::string& path, std::string& reason) {
  if (!DeviceName(path).empty()) {
    reason = "it is a device, not a regular file";
    return nullptr;
  }
  // Shared for writing and deleting: a flasher may be appending to the log meanwhile.
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
    reason = SystemText(GetLastError());
    return nullptr;
  }
  if (const FileKind kind = KindOf(file.get(), info.dwFileAttributes); kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(kind) + ", not a regular file";
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    reason = "cannot read it as a stream";
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) {
    _close(fd);  // closes the handle too
    (void)file.Release();
    reason = "cannot read it as a stream";
    return nullptr;
  }
  (void)file.Release();  // the stream owns it now
  return stream;
}

bool ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(std::random_device{}()));
  const std::string temporary = path + suffix;
  Handle out(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) {
    reason = "cannot write " + temporary + ": " + SystemText(GetLastError());
    return false;
  }
  // The bytes on the disk before the name points at them; the rename written through.
  if (!WriteAll(out.get(), bytes) || !FlushFileBuffers(out.get()) || !out.Close()) {
    reason = "cannot write " + temporary + ": " + SystemText(GetLastError());
    out.Close();
    DeleteFileA(temporary.c_str());
    return false;
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    reason = "cannot put the file in place: " + SystemText(GetLastError());
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

bool CreateNewFile(const std::string& path, std::span<const std::uint8_t> bytes, bool ownerOnly, std::string& reason) {
  // A protected access list granting the user running the program everything and nobody
  // else anything (inherited entries cut off).
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const std::string user = ownerOnly ? UserSid() : std::string();
  if (ownerOnly && (user.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                        ("D:P(A;;FA;;;" + user + ")").c_str(), SDDL_REVISION_1,
                                        &security.lpSecurityDescriptor, nullptr))) {
    reason = "cannot create " + path + ": " + SystemText(GetLastError());
    return false;
  }
  Handle out(CreateFileA(path.c_str(), GENERIC_WRITE, 0, ownerOnly ? &security : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD openError = GetLastError();
  if (security.lpSecurityDescriptor != nullptr) LocalFree(security.lpSecurityDescriptor);
  if (!out.valid()) {
    reason = openError == ERROR_FILE_EXISTS || openError == ERROR_ALREADY_EXISTS
                 ? path + " is there already; it is left as it is"
                 : "cannot create " + path + ": " + SystemText(openError);
    return false;
  }
  if (!WriteAll(out.get(), bytes) || !FlushFileBuffers(out.get()) || !out.Close()) {
    reason = "cannot write " + path + ": " + SystemText(GetLastError());
    out.Close();
    DeleteFileA(path.c_str());
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace velkano
