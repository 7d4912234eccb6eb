#pragma once
// What tells two builds of one version apart on a line: the commit they were built from
// and the catalogue they carry. For --version, after the "NAME VERSION" line.
#include <string>

namespace velkano {

// "commit <hash>\ncatalogue sha256 <64 hex digits>\n".
std::string BuildIdentityLines();

}  // namespace velkano
