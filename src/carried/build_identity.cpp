#include "carried/build_identity.h"

#include "carried/carried_data.h"
#include "shared/sha256.h"

namespace velkano {

extern const char kBuildCommit[];  // made at build time (cmake/BuildCommit.cmake)

std::string BuildIdentityLines() {
  return std::string("commit ") + kBuildCommit + "\ncatalogue sha256 " + Sha256Hex(CarriedCatalog()) + "\n";
}

}  // namespace velkano
