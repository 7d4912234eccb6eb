// Which paths name one file, in time linear in their number: each file's facts reduced to
// a key (a device by its device number, whatever node names it; any other file by its
// identity) and kept in a hash set.
#include <unordered_map>

#include "platform/file_system.h"

namespace velkano {

namespace {

struct SameFileKey {
  bool device = false;
  std::uint64_t first = 0, second = 0;
  friend bool operator==(const SameFileKey&, const SameFileKey&) = default;
};

struct SameFileKeyHash {
  std::size_t operator()(const SameFileKey& key) const {
    std::uint64_t h = key.device ? 0x9E3779B97F4A7C15ull : 0;
    for (const std::uint64_t part : {key.first, key.second}) h = (h ^ part) * 0x100000001B3ull + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};

SameFileKey KeyOf(const FileFacts& facts) {
  if (facts.kind == FileKind::Device) return {true, facts.device, 0};
  return {false, facts.identity.volume, facts.identity.file};
}

std::optional<SameFileKey> KeyOf(const std::string& path) {
  std::string error;
  const auto facts = InspectFile(path, error);
  if (!facts) return std::nullopt;
  return KeyOf(*facts);
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> FirstSameFiles(const std::vector<std::string>& paths) {
  std::unordered_map<SameFileKey, std::size_t, SameFileKeyHash> seen;
  seen.reserve(paths.size());
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const auto key = KeyOf(paths[index]);
    if (!key) continue;  // nothing there: the same as nothing else
    if (const auto [at, added] = seen.try_emplace(*key, index); !added) return std::pair(at->second, index);
  }
  return std::nullopt;
}

std::optional<std::size_t> FindSameFile(const FileFacts& facts, const std::vector<std::string>& paths) {
  const SameFileKey wanted = KeyOf(facts);
  for (std::size_t index = 0; index < paths.size(); ++index)
    if (KeyOf(paths[index]) == wanted) return index;
  return std::nullopt;
}

}  // namespace velkano
