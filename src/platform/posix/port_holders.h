#pragma once
// Who else has a serial device: processes with it open (their /proc/PID/fd), locks on it
// (/proc/locks), and the lock files of programs that take a port by the UUCP convention
// (LCK..ttyUSB0 holding the taker's PID).
#include <optional>
#include <string>
#include <vector>

namespace velkano::posix {

struct PortHolder {
  int pid = 0;
  std::string program;  // its executable's or command line's name (not comm's 15 characters), "" when gone
};

// The processes under procRoot (normally /proc), selfPid left out, with device open:
// those whose fd folders this user may read.
std::vector<PortHolder> ProcessesHolding(const std::string& device, const std::string& procRoot, int selfPid);

// The processes holding an flock or a POSIX lock on device, from procRoot's locks file.
std::vector<PortHolder> LockHolders(const std::string& device, const std::string& procRoot, int selfPid);

// The one to name when device is refused: a lock's holder (the hold a flasher takes) before
// any other process that merely has it open, as a simulator or a monitor keeps it open too.
std::optional<PortHolder> HolderInTheWay(const std::string& device, const std::string& procRoot, int selfPid);

struct PortLockFile {
  std::string path;
  PortHolder holder;
  bool alive = false;  // its PID runs
};
// The UUCP lock files of device ("LCK..ttyUSB0") in lockDirs; a PID that cannot be read is 0.
std::vector<PortLockFile> LockFilesOf(const std::string& device, const std::vector<std::string>& lockDirs,
                                      const std::string& procRoot);

// The PID of a running program by its /proc/PID/comm name; 0 when none runs.
int RunningProgram(const std::string& procRoot, const std::string& name);

}  // namespace velkano::posix
