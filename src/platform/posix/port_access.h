#pragma once
// Whether a user may open a serial device for reading and writing by its mode, owner and
// group, and the groups of the user's login session; when not, the fix (usually joining
// the device's group, dialout).
#include <string>
#include <vector>

namespace velkano::posix {

struct UserIdentity {
  unsigned uid = 0;
  std::string name;
  std::vector<unsigned> sessionGroups;  // what the running session has
  std::string groupFile;                // what the group database says (/etc/group)
};

struct AccessCheck {
  bool allowed = true;
  std::string what;  // when not: the device's mode and group, and the user's part in it
  std::string fix;
};

AccessCheck CheckAccess(const std::string& device, const UserIdentity& user);

}  // namespace velkano::posix
