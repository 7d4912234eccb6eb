#pragma once
// Reading the kernel's trees of small files (/sys, and made-up copies of it in the tests):
// an attribute's one line, and whether an entry is there at all.
#include <string>

namespace velkano::posix {

// The first line of the file at path, without its line end or the blanks (' ', '\r') a
// few attributes end in; "" when there is no such file or it cannot be read.
std::string ReadFirstLine(const std::string& path);

// Something is at path: a file, a folder, a device, or a link to one of them (a link
// that leads nowhere is not).
bool Exists(const std::string& path);

}  // namespace velkano::posix
