#pragma once
// The --port values of a flash command taken together, before any port is touched.
#include <string>
#include <vector>

namespace velkano::cli {

// True when each value leads to one device at most and no two to the same one. Otherwise
// false, with what is wrong (bad usage) in reason: an identity that matches more than one
// adapter ("usb:A1 matches two adapters: /dev/ttyUSB0 and /dev/ttyUSB3"), or two values
// that name one device (a link to it, /dev/./pts/3; COM7 and \\.\COM7; usb:A1 and the tty
// it leads to now). An identity that matches nothing is left to the open ("not found").
bool PortNamesSound(const std::vector<std::string>& ports, std::string& reason);

}  // namespace velkano::cli
