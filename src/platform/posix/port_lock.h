#pragma once
// Exclusive use of an open serial device: nobody else, root included, may open it while
// this fd holds it.

namespace velkano::posix {

// Takes the device for fd: an flock held on the open file (refused while another open of
// the same device holds it, whoever opened it) and the terminal's exclusive mode (later
// opens fail with EBUSY, except for root, which only the flock stops).
// 0, or the errno: EBUSY when someone else holds the device.
int LockDevice(int fd);

// Gives the device back (exclusive mode off, flock released). The flock also goes with
// the last close of the file; exclusive mode on a pseudo-terminal would not.
void UnlockDevice(int fd);

}  // namespace velkano::posix
