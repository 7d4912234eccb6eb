#pragma once
// Exclusive use of an open serial device: nobody else, root included, may open it while
// this fd holds it.

namespace velkano::posix {

// Takes the device for fd: refused when the terminal is already in exclusive mode (root
// may open such a terminal, but it belongs to whoever set the mode); then an flock held on
// the open file (refused while another open of the same device holds it, whoever opened
// it) and the terminal's exclusive mode (later opens fail with EBUSY, except for root,
// which the two checks here stop). 0, or the errno: EBUSY when someone else holds the
// device. On failure nothing of the device's state has changed.
int LockDevice(int fd);

// Gives back a device that LockDevice took (exclusive mode off, flock released). The
// flock also goes with the last close of the file; exclusive mode on a pseudo-terminal
// would not.
void UnlockDevice(int fd);

}  // namespace velkano::posix
