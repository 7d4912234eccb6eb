#pragma once
// What the operating system says of a file the operator named: its kind and its identity
// (which file it is, whatever the spelling), files read without ever blocking on a FIFO or
// a device, and files replaced whole and durably. The catalogue builder and readers, the
// log and the flasher's checks of its paths use these; the system calls stay in here.
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velkano {

enum class FileKind { Regular, Directory, Fifo, Device, Socket, Other };

// "a directory", "a FIFO", "a device", "a socket", "not a regular file".
const char* FileKindText(FileKind kind);

// Which file it is: the device and inode on POSIX systems, the volume serial number and
// file ID on Windows. Two paths with one identity are one file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileFacts {
  FileKind kind = FileKind::Other;
  FileIdentity identity;
  std::uint64_t size = 0;
  // For a device: the device itself (st_rdev; on Windows a number for its normalised DOS
  // name, such as COM7), whatever node or link names it.
  std::uint64_t device = 0;
};

// The facts of the file at path (links followed); nothing when there is no file there, or
// when the system will not say (then error holds its reason). Opens nothing, so a FIFO or
// a serial port named here is not disturbed.
std::optional<FileFacts> InspectFile(const std::string& path, std::string& error);

// True when both paths name one existing file (or one device).
bool SameFile(const std::string& a, const std::string& b);

// The first two of paths that name one existing file or device (as SameFile), by their
// index. Each path is looked at once and kept in a hash set, so a thousand paths cost a
// thousand looks, not a million.
std::optional<std::pair<std::size_t, std::size_t>> FirstSameFiles(const std::vector<std::string>& paths);
// The index of the first of paths that names the file facts describe.
std::optional<std::size_t> FindSameFile(const FileFacts& facts, const std::vector<std::string>& paths);

// The facts of what standard output (1) or standard error (2) is open on; nothing where
// the system cannot say. (On Windows nothing: a COM port is the program's alone, so one a
// stream holds is busy for the run and no text reaches its phone through the run.)
std::optional<FileFacts> InspectStandardStream(int stream);

// Reads a regular file whole, at most limit bytes: opened without blocking (a FIFO or a
// device does not hold it up), then checked to be a regular file. On failure returns false
// with the reason ("it is a FIFO, not a regular file", "it is over N bytes", the system's).
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                     std::string& reason);

// Opens a regular file to read it as a stream (a log read in blocks): opened without
// blocking (a FIFO or a device does not hold it up), then checked to be a regular file.
// Nothing, with the reason ("it is a FIFO, not a regular file", the system's), otherwise.
std::FILE* OpenRegularFileToRead(const std::string& path, std::string& reason);

// Replaces path with bytes as a whole or not at all, durably: a temporary file beside it,
// written and flushed to the disk, renamed over path, then the folder flushed, so a power
// cut leaves the old file or the new one. On failure returns false with the reason
// ("cannot write <file>: ...") and path is as it was, no temporary left.
bool ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason);

// Makes a new file at path holding bytes, on the disk: refused when anything is there
// already (never replaced, not even through a link). ownerOnly: only its owner may read or
// write it (mode 0600; on Windows an access list naming the owner alone), for a secret.
// On failure returns false with the reason; an incomplete file is removed.
bool CreateNewFile(const std::string& path, std::span<const std::uint8_t> bytes, bool ownerOnly, std::string& reason);

// The paths of the regular files directly inside folder whose names end in ending, in
// name order; nothing, with the system's reason in error, when the folder cannot be read.
std::optional<std::vector<std::string>> FilesEndingIn(const std::string& folder, const std::string& ending,
                                                      std::string& error);

// Removes the file at path; false when it could not be removed.
bool RemoveFile(const std::string& path);

}  // namespace velkano
