#pragma once
// The programs' name and version; the version is the project's (cmake/Version.cmake).
#include "velkano_version.h"

namespace velkano {
inline constexpr const char* kProductName = "Velkano";
inline constexpr const char* kVersion = VELKANO_VERSION;
}  // namespace velkano
