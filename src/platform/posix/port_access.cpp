/*
 * Decides whether a user may open a serial device for reading and writing, from the device's mode,
 * owner and group and from the groups the user's session holds. When the user may not, it reads
 * the group file to name the device's group and its listed members. It then picks the explanation
 * and fix that fit: the group lacks access, the user joined the group after the session began, or
 * the user is not in the group at all.
 */
#include "platform/posix/port_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velkano::posix {
namespace {

struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};

// The group of gid in a group file ("dialout:x:20:alice,bob"); its number as name when absent.
GroupEntry GroupOf(unsigned gid, const std::string& groupFile) {
  // Example: the line "dialout:x:20:alice,bob" for gid 20 gives the name dialout and the members
  // alice and bob; a file that cannot be read yields no lines, so the number is used as the name.
  std::ifstream file(groupFile);
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() < 3 || fields[2] != std::to_string(gid)) continue;
    GroupEntry entry{fields[0], {}};
    if (fields.size() > 3) {
      std::istringstream members(fields[3]);
      for (std::string member; std::getline(members, member, ',');) entry.members.push_back(member);
    }
    return entry;
  }
  return {std::to_string(gid), {}};
}

// "crw-rw----" of a mode.
std::string ModeText(mode_t mode) {
  // Only character devices and regular files get a type letter; anything else shows "?".
  std::string text = S_ISCHR(mode) ? "c" : S_ISREG(mode) ? "-" : "?";
  const char* letters = "rwxrwxrwx";
  // Bit 0 tests 0400 and bit 8 tests 0001, so mode 0660 reads "rw-rw----".
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
  return text;
}

}  // namespace

AccessCheck CheckAccess(const std::string& device, const UserIdentity& user) {
  struct stat info;
  // Root, and a device that cannot be stat'ed, are both reported as allowed with empty texts.
  if (user.uid == 0 || ::stat(device.c_str(), &info) != 0) return {};
  // Membership comes from the session's groups, not the group file, because only those count when
  // the device is opened.
  const bool inGroup = std::find(user.sessionGroups.begin(), user.sessionGroups.end(), info.st_gid) !=
                       user.sessionGroups.end();
  // Each class needs both read and write bits; owner 0600, group 0060 and others 0006 are checked
  // in turn.
  if ((info.st_uid == user.uid && (info.st_mode & 0600) == 0600) || (inGroup && (info.st_mode & 0060) == 0060) ||
      (info.st_mode & 0006) == 0006)
    return {};
  const GroupEntry group = GroupOf(info.st_gid, user.groupFile);
  const std::string who = user.name.empty() ? "uid " + std::to_string(user.uid) : user.name;
  AccessCheck check{false, "", ""};
  check.what = "you (" + who + ") may not open it: " + ModeText(info.st_mode) + ", group " + group.name;
  // The cases go in this order: the group cannot read and write, the user is listed in the group
  // file but the session lacks it, or the user is not a member at all.
  if ((info.st_mode & 0060) != 0060) {
    check.what += ", which may not read and write it either";
    check.fix = "give the port to the dialout group with a udev rule: GROUP=\"dialout\", MODE=\"0660\" (see "
                "/usr/share/doc/velkano-cli/examples/)";
  } else if (std::find(group.members.begin(), group.members.end(), user.name) != group.members.end()) {
    check.what += "; you are in " + group.name + ", but this login session started before you joined it";
    check.fix = "log out and in again (or run: newgrp " + group.name + ")";
  } else {
    check.what += ", and you are not in " + group.name;
    check.fix = "sudo usermod -aG " + group.name + " " + who + ", then log out and in again";
  }
  return check;
}

}  // namespace velkano::posix
