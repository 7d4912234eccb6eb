#pragma once
// The computer's name, as the records of every phone carry it: the logs of a site's PCs
// are brought together and told apart by it.
#include <string>

namespace velkano {

// The machine's host name (UTF-8); "unknown" when the system will not say.
std::string HostName();

}  // namespace velkano
