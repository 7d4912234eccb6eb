#include "catalog/manifest.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "catalog/catalog_layout.h"
#include "platform/file_system.h"

namespace velkano {

namespace fs = std::filesystem;

namespace {

// The catalogue's size limit, in entries.
constexpr std::size_t kMaxEntries = (kMaxCatalogFileBytes - kCatalogHeaderSize) / (kCatalogEntrySize + kPackImageSize + 1);

// The longest line a manifest may have and the largest manifest read, in bytes: far
// beyond any real one, so that endless input is refused rather than held in memory.
constexpr std::size_t kMaxManifestLineBytes = 4096;
constexpr std::uint64_t kMaxManifestBytes = 16u * 1024 * 1024;

enum class LineRead { Line, TooLong, End };

// One line of at most kMaxManifestLineBytes; the rest of a longer one is not read.
LineRead ReadLine(std::istream& in, std::string& line) {
  line.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == '\n') return LineRead::Line;
    if (line.size() == kMaxManifestLineBytes) return LineRead::TooLong;
    line.push_back(static_cast<char>(c));
  }
  return line.empty() ? LineRead::End : LineRead::Line;
}

bool ParseNumber(const std::string& text, int base, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Empty when the image is a file of exactly one pack image's size.
// A FIFO or a device is refused by what it is, never opened here.
std::string ImageFault(const fs::path& image) {
  std::string error;
  const auto facts = InspectFile(image.string(), error);
  if (!facts && error.empty()) return "image '" + image.string() + "' not found";
  if (!facts) return "image '" + image.string() + "' cannot be read: " + error;
  if (facts->kind != FileKind::Regular)
    return "image '" + image.string() + "' is not a file (it is " + FileKindText(facts->kind) + ")";
  if (facts->size != kPackImageSize)
    return "image '" + image.string() + "' is " + std::to_string(facts->size) + " bytes, not " +
           std::to_string(kPackImageSize);
  if (!std::ifstream(image, std::ios::binary)) return "image '" + image.string() + "' cannot be read";
  return {};
}

}  // namespace

std::optional<std::vector<ManifestEntry>> ParseManifest(const std::string& path, std::string& reason) {
  std::string error;
  const auto facts = InspectFile(path, error);
  if (facts && facts->kind == FileKind::Directory) {
    reason = path + ": a directory, not a manifest";
    return std::nullopt;
  }
  // Opened without blocking and checked once open: a FIFO, /dev/zero or a terminal is
  // refused at once, never read.
  std::vector<std::uint8_t> bytes;
  if (!facts || !ReadRegularFile(path, kMaxManifestBytes, bytes, error)) {
    reason = path + ": cannot be read" + (error.empty() ? "" : ": " + error);
    return std::nullopt;
  }
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  return ParseManifest(in, path, reason);
}

std::optional<std::vector<ManifestEntry>> ParseManifest(std::istream& in, const std::string& path,
                                                        std::string& reason) {
  const fs::path folder = fs::path(path).parent_path();
  std::vector<ManifestEntry> entries;
  std::set<std::pair<int, int>> seen;
  std::string raw;
  for (int number = 1;; ++number) {
    const LineRead read = ReadLine(in, raw);
    if (read == LineRead::End) break;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (read == LineRead::TooLong) {
      reason = where + "the line is longer than " + std::to_string(kMaxManifestLineBytes) + " bytes";
      return std::nullopt;
    }
    // A NUL would end a file name early: "a.bin\0junk" would be read as a.bin.
    if (raw.find('\0') != std::string::npos) {
      reason = where + "a NUL byte in the line";
      return std::nullopt;
    }
    std::istringstream fields(raw.substr(0, raw.find('#')));
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (words.size() > 3) {
      reason = where + "expected 'version pack [image]', got " + std::to_string(words.size()) + " fields";
      return std::nullopt;
    }
    if (words.size() < 2) {
      reason = where + "expected 'version pack [image]', the pack is missing";
      return std::nullopt;
    }
    int version = 0, pack = 0;
    if (!ParseNumber(words[0], 16, version) || version < 0 || version > 0xFF) {
      reason = where + "software version '" + words[0] + "' is not a hexadecimal number from 00 to FF";
      return std::nullopt;
    }
    if (!ParseNumber(words[1], 10, pack)) {
      reason = where + "pack '" + words[1] + "' is not a number";
      return std::nullopt;
    }
    if (pack < 1 || pack > kMaxPackNumber) {
      reason = where + "pack " + words[1] + " is outside 1 to 32";
      return std::nullopt;
    }
    if (!seen.insert({version, pack}).second) {
      reason = where + "duplicate entry for version " + words[0] + " pack " + words[1];
      return std::nullopt;
    }
    ManifestEntry entry{static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(pack), {}, number};
    if (words.size() == 3) {
      const fs::path image = folder / words[2];
      if (const std::string fault = ImageFault(image); !fault.empty()) {
        reason = where + fault;
        return std::nullopt;
      }
      entry.image = image.string();
    }
    if (entries.size() == kMaxEntries) {
      reason = where + "too many entries: a catalogue holds at most " + std::to_string(kMaxEntries);
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  if (in.bad()) {
    reason = path + ": cannot be read";
    return std::nullopt;
  }
  if (entries.empty()) {
    reason = path + ": no entries";
    return std::nullopt;
  }
  return entries;
}

}  // namespace velkano
