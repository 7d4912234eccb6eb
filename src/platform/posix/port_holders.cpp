/*
 * Finds which processes hold a serial device in three ways: an open fd, an entry in the locks
 * file, or a UUCP lock file naming a PID. It also finds a running program by name. All of it reads
 * a proc-style tree under procRoot. Files are matched by filesystem device and inode from stat, so
 * any path to the same node counts. Each holder is named through ProgramName, which tries the exe
 * link, then the command line, then comm.
 */
#include "platform/posix/port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>

namespace velkano::posix {
namespace {

// The numeric entries of procRoot: the processes.
std::vector<int> Pids(const std::string& procRoot) {
  // Names are digits only and at most 9 long, so stoi cannot overflow; an unreadable root gives an
  // empty list, and sorting puts results in PID order.
  std::vector<int> pids;
  if (DIR* dir = ::opendir(procRoot.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
      pids.push_back(std::stoi(name));
    }
    ::closedir(dir);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Without a slash, npos + 1 wraps to 0 and the whole string is kept; a path ending in '/' gives
// "".
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The program's name whole (comm is cut to 15 characters): its executable's, where this
// user may read the link, else the first word of its command line, else comm (a kernel
// thread's).
std::string ProgramName(const std::string& procRoot, int pid) {
  const std::string dir = procRoot + "/" + std::to_string(pid);
  std::vector<char> target(4096);
  const ssize_t length = ::readlink((dir + "/exe").c_str(), target.data(), target.size());
  // A link as long as the buffer may have been cut off, so it is not used.
  if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
    std::string exe(target.data(), static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";  // the program file replaced since it started
    if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    if (!BaseName(exe).empty()) return BaseName(exe);
  }
  std::ifstream cmdline(dir + "/cmdline");
  std::string first;
  // Only the first NUL-separated argument is read; an empty command line falls through to comm.
  std::getline(cmdline, first, '\0');
  if (!BaseName(first).empty()) return BaseName(first);
  std::ifstream file(dir + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Compares filesystem device and inode, which is how two paths are found to be one file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// stat on each fd entry follows the link to the opened file; the scan of a process stops at its
// first match, so each PID appears at most once.
std::vector<PortHolder> ProcessesHolding(const std::string& device, const std::string& procRoot, int selfPid) {
  std::vector<PortHolder> holders;
  struct stat target;
  if (::stat(device.c_str(), &target) != 0) return holders;
  for (const int pid : Pids(procRoot)) {
    if (pid == selfPid) continue;
    const std::string fdDir = procRoot + "/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) continue;  // another user's, or gone
    bool holds = false;
    while (const dirent* entry = ::readdir(fds)) {
      // Skips "." and "..".
      if (entry->d_name[0] == '.') continue;
      struct stat open;
      if (::stat((fdDir + "/" + entry->d_name).c_str(), &open) == 0 && SameFile(open, target)) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (holds) holders.push_back({pid, ProgramName(procRoot, pid)});
  }
  return holders;
}

std::vector<PortHolder> LockHolders(const std::string& device, const std::string& procRoot, int selfPid) {
  std::vector<PortHolder> holders;
  struct stat target;
  if (::stat(device.c_str(), &target) != 0) return holders;
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the file as MAJOR:MINOR:INODE, the
  // first two hex; "1: -> FLOCK ..." lines are waiters, not holders.
  std::ifstream locks(procRoot + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    int pid = 0;
    // Fields are read as number, kind, mode, access, PID and file; on a waiter line the second
    // field is "->".
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind == "->") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    char colon1 = 0, colon2 = 0;
    std::istringstream id(file);
    // Example "00:05:87": major 0x00, minor 0x05, then std::dec switches back so the inode is read
    // as decimal 87.
    if (!(id >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> inode)) continue;
    if (major != ::major(target.st_dev) || minor != ::minor(target.st_dev) || inode != target.st_ino) continue;
    // A PID holding several locks on the device is listed once.
    if (pid == selfPid || std::any_of(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == pid; }))
      continue;
    holders.push_back({pid, ProgramName(procRoot, pid)});
  }
  return holders;
}

// Lock holders come first, in the locks file's order; only when none hold a lock is the lowest-PID
// process with the device open returned.
std::optional<PortHolder> HolderInTheWay(const std::string& device, const std::string& procRoot, int selfPid) {
  std::vector<PortHolder> holders = LockHolders(device, procRoot, selfPid);
  if (holders.empty()) holders = ProcessesHolding(device, procRoot, selfPid);
  if (holders.empty()) return std::nullopt;
  return holders.front();
}

std::vector<PortLockFile> LockFilesOf(const std::string& device, const std::vector<std::string>& lockDirs,
                                      const std::string& procRoot) {
  std::vector<PortLockFile> files;
  // "/dev/ttyUSB0" gives "LCK..ttyUSB0"; a device path without a slash is used whole.
  const std::string name = "LCK.." + device.substr(device.find_last_of('/') + 1);
  for (const std::string& dir : lockDirs) {
    const std::string path = dir + "/" + name;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The PID as text ("      1234\n"), or by older programs as 4 binary bytes.
    std::ifstream file(path, std::ios::binary);
    char bytes[16] = {};
    file.read(bytes, sizeof bytes - 1);
    const std::string text(bytes, static_cast<std::size_t>(file.gcount()));
    int pid = 0;
    // Exactly 4 bytes that do not begin with a space or a digit are read as an int32 in host byte
    // order; anything else is parsed as text, and unparsable or non-positive values leave 0.
    if (text.size() == 4 && text.find_first_of(" 0123456789") != 0) {
      std::int32_t binary = 0;
      std::copy(text.begin(), text.end(), reinterpret_cast<char*>(&binary));
      pid = binary > 0 ? binary : 0;
    } else {
      std::istringstream(text) >> pid;
    }
    PortLockFile lock{path, {pid, ""}, false};
    struct stat process;
    // Alive only means the PID's folder exists under procRoot.
    lock.alive = pid > 0 && ::stat((procRoot + "/" + std::to_string(pid)).c_str(), &process) == 0;
    if (lock.alive) lock.holder.program = ProgramName(procRoot, pid);
    // /var/lock is often a link to /run/lock: one file seen once.
    if (std::none_of(files.begin(), files.end(), [&](const PortLockFile& f) {
          struct stat seen;
          return ::stat(f.path.c_str(), &seen) == 0 && SameFile(seen, info);
        }))
      files.push_back(lock);
  }
  return files;
}

int RunningProgram(const std::string& procRoot, const std::string& name) {
  for (const int pid : Pids(procRoot))
    if (ProgramName(procRoot, pid) == name) return pid;
  return 0;
}

}  // namespace velkano::posix
