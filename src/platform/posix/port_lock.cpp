/*
 * Takes and gives back exclusive use of an open terminal by combining an flock with the terminal's
 * exclusive mode, and undoes the flock if exclusive mode cannot be set.
 */
#include "platform/posix/port_lock.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace velkano::posix {

int LockDevice(int fd) {
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return EBUSY;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // A lock held elsewhere is reported as EBUSY, the same code as exclusive mode.
  if (result != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int error = errno;
    ::flock(fd, LOCK_UN);
    return error;
  }
  return 0;
}

void UnlockDevice(int fd) {
  ::ioctl(fd, TIOCNXCL);  // fails on a hung-up line, which is closing anyway
  ::flock(fd, LOCK_UN);
}

}  // namespace velkano::posix
