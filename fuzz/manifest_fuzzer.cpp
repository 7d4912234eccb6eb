// The catalogue manifest parser fed whole manifests. The manifest sits in a folder of its
// own that holds one good image ("a.bin") and one of the wrong size ("short.bin"), so that
// image lines can pass as well as fail. What it accepts must be a catalogue's worth of
// distinct entries in range; what it refuses must say where.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/manifest.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::filesystem::path folderMade;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folderMade, ignored);
}

// The folder, made once per fuzzing process and removed at its exit.
const std::string& ManifestPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/velkano-fuzz-manifest-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    const std::filesystem::path dir(folder);
    folderMade = dir;
    std::atexit(RemoveFolder);
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string(velkano::kPackImageSize, '\x5A');
    std::ofstream(dir / "short.bin", std::ios::binary) << std::string(100, '\x5A');
    return (dir / "manifest.txt").string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkano;
  const std::string& path = ManifestPath();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string reason;
  const auto entries = ParseManifest(in, path, reason);
  if (!entries) {
    Check(reason.rfind(path, 0) == 0);
    return 0;
  }
  Check(!entries->empty());
  std::set<std::pair<int, int>> seen;
  int line = 0;
  for (const ManifestEntry& entry : *entries) {
    Check(entry.pack >= 1 && entry.pack <= kMaxPackNumber);
    Check(entry.line > line);
    line = entry.line;
    Check(seen.insert({entry.version, entry.pack}).second);
    Check(entry.image.empty() || std::filesystem::file_size(entry.image) == kPackImageSize);
  }
  return 0;
}
