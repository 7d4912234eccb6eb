// velkano-mkregion OUT: writes the phone's language region (shared/language_region.h) as
// one JSON object for the Python tools and tests, so that they read it instead of
// restating it: {"start": .., "size": .., "frame_size": .., "frames": ..}.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "shared/language_region.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velkano-mkregion OUT.json\n");
    return 2;
  }
  const velkano::FlashRegion& region = velkano::kLanguageRegion;
  const std::filesystem::path out = argv[1];
  std::filesystem::path partial = out;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    file << "{\"start\": " << region.start << ", \"size\": " << region.size << ", \"frame_size\": " << region.frameSize
         << ", \"frames\": " << region.Frames() << "}\n";
    if (!file.flush()) {
      std::fprintf(stderr, "velkano-mkregion: cannot write %s\n", partial.string().c_str());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, out, error);  // never a half-written file under the real name
  if (error) {
    std::fprintf(stderr, "velkano-mkregion: %s: %s\n", out.string().c_str(), error.message().c_str());
    return 1;
  }
  return 0;
}
