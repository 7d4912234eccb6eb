#pragma once
// The catalogue manifest: one entry a line, in catalogue order, "version pack [image]".
// version: the phone's software version in hexadecimal (00 to FF); pack: 1 to 32; image:
// a file of 65536 bytes, relative to the manifest's folder. Without an image the builder
// generates a demonstration image. '#' starts a comment.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace velkano {

struct ManifestEntry {
  std::uint8_t version = 0;
  std::uint8_t pack = 0;
  std::string image;  // path as resolved against the manifest's folder; empty: generate
  int line = 0;
};

// The manifest's entries, or nothing with reason as "file:line: what is wrong" (or
// "file: ..." for the file as a whole). Images are checked too: present, readable and
// 65536 bytes long.
std::optional<std::vector<ManifestEntry>> ParseManifest(const std::string& path, std::string& reason);
// The same for a manifest's text read from in; path names it in reasons, and its folder is
// where the images are looked for.
std::optional<std::vector<ManifestEntry>> ParseManifest(std::istream& in, const std::string& path,
                                                        std::string& reason);

}  // namespace velkano
