#pragma once
// The --port values of a flash command taken together, before any port is touched.
#include <string>
#include <vector>

namespace velkano::cli {

// What is wrong with them (bad usage), or "": an identity that matches more than one
// adapter ("usb:A1 matches two adapters: /dev/ttyUSB0 and /dev/ttyUSB3"), or two values
// that name one device (a link to it, /dev/./pts/3; COM7 and \\.\COM7; usb:A1 and the tty
// it leads to now). An identity that matches nothing is left to the open ("not found").
std::string PortNamesFault(const std::vector<std::string>& ports);

}  // namespace velkano::cli
