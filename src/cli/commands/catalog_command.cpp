#include "cli/commands/catalog_command.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "carried/carried_data.h"
#include "catalog/catalog_builder.h"
#include "catalog/catalog_file.h"
#include "cli/options/exit_status.h"
#include "cli/terminal/printable.h"
#include "shared/hex_text.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

constexpr int kBuildFailed = 1;

const char* const kCatalogUsage =
    "usage: velkano-cli catalog build MANIFEST -o FILE\n"
    "       velkano-cli catalog check FILE [--json]\n"
    "\n"
    "build   makes a catalogue file from a manifest: one 'version pack [image]' line per\n"
    "        entry (version in hex, pack 1 to 32, image a 65536-byte file relative to the\n"
    "        manifest; without one a demonstration image is generated). Exit 1 when the\n"
    "        manifest is refused, naming the line, and when FILE is there and is not a\n"
    "        regular file or is the manifest or one of its images; FILE is then left as\n"
    "        it was.\n"
    "check   validates a catalogue file and lists its entries: index, software version,\n"
    "        pack, languages, SHA-256 of the image, and 'demo' for demonstration images;\n"
    "        a warning for each entry that repeats an earlier version and pack (the\n"
    "        earlier one is used). Exit 0 when the file is sound, 3 when it is not.\n";

int Usage(const std::string& error) {
  std::fprintf(stderr, "velkano-cli: %s\n\n%s", Printable(error).c_str(), kCatalogUsage);
  return kUsageError;
}

std::string Languages(int pack) {
  std::string_view names = PackNames[pack];
  if (!names.empty() && names.front() == ' ') names.remove_prefix(1);
  return std::string(names);
}

void PrintDamaged(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "velkano-cli: catalogue %s is damaged: %s\n", Printable(path).c_str(),
               Printable(reason).c_str());
}

int Build(const std::string& manifest, const std::string& output) {
  std::string reason;
  if (!BuildCatalogFile(manifest, output, reason)) {
    std::fprintf(stderr, "velkano-cli: %s\n", Printable(reason).c_str());
    return kBuildFailed;
  }
  std::vector<std::uint8_t> bytes;
  PackCatalog catalog;
  if (!ReadCatalogFile(output, bytes, reason) || !catalog.Load(bytes)) {
    PrintDamaged(output, reason);
    return kInternalErrorExitCode;  // not a sound catalogue
  }
  std::size_t demo = 0;
  for (std::size_t i = 0; i < catalog.Count(); ++i) demo += catalog.IsDemo(i) ? 1 : 0;
  std::printf("%s: %zu entries (%zu demo) from %s\n", Printable(output).c_str(), catalog.Count(), demo,
              Printable(manifest).c_str());
  return 0;
}

// An entry that repeats an earlier (version, pack): readers take the first, so the later
// one is never used. Not damage, but worth a word.
struct Duplicate {
  std::size_t index;
  std::size_t wins;
};

std::vector<Duplicate> Duplicates(const PackCatalog& catalog) {
  std::vector<Duplicate> found;
  for (std::size_t i = 0; i < catalog.Count(); ++i) {
    const CatalogEntry entry = catalog.Entry(i);
    const auto first = catalog.FindPackEntry(entry.version, entry.pack);
    if (first && *first != i) found.push_back({i, *first});
  }
  return found;
}

int Check(const std::string& path, bool json) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  PackCatalog catalog;
  if (!ReadCatalogFile(path, bytes, reason) || !catalog.Load(bytes)) {
    if (json)
      std::printf("{\"catalog\":%s,\"sound\":false,\"reason\":%s}\n", JsonString(path).c_str(), JsonString(reason).c_str());
    PrintDamaged(path, reason);
    return kInternalErrorExitCode;  // not a sound catalogue
  }
  if (json) {
    std::printf("{\"catalog\":%s,\"sound\":true,\"bytes\":%zu,\"entries\":[", JsonString(path).c_str(), bytes.size());
    for (std::size_t i = 0; i < catalog.Count(); ++i) {
      const CatalogEntry entry = catalog.Entry(i);
      std::printf("%s{\"index\":%zu,\"version\":\"%s\",\"pack\":%d,\"languages\":%s,\"sha256\":\"%s\",\"demo\":%s}",
                  i == 0 ? "" : ",", i, HexText(entry.version, 2).c_str(), entry.pack, JsonString(Languages(entry.pack)).c_str(),
                  catalog.ImageSha256(i).c_str(), catalog.IsDemo(i) ? "true" : "false");
    }
    std::printf("],\"duplicates\":[");
    const auto duplicates = Duplicates(catalog);
    for (std::size_t d = 0; d < duplicates.size(); ++d) {
      const CatalogEntry entry = catalog.Entry(duplicates[d].index);
      std::printf("%s{\"index\":%zu,\"version\":\"%s\",\"pack\":%d,\"winning_index\":%zu}", d == 0 ? "" : ",",
                  duplicates[d].index, HexText(entry.version, 2).c_str(), entry.pack, duplicates[d].wins);
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: sound, %zu entries, %zu bytes\n", Printable(path).c_str(), catalog.Count(), bytes.size());
  std::printf("index version pack languages            sha256\n");
  for (std::size_t i = 0; i < catalog.Count(); ++i) {
    const CatalogEntry entry = catalog.Entry(i);
    const std::string languages = Languages(entry.pack);
    std::printf("%5zu      %s   %2d %-20s %s%s\n", i, HexText(entry.version, 2).c_str(), entry.pack,
                languages.empty() ? "(not named)" : languages.c_str(), catalog.ImageSha256(i).c_str(),
                catalog.IsDemo(i) ? "  demo" : "");
  }
  for (const Duplicate& duplicate : Duplicates(catalog)) {
    const CatalogEntry entry = catalog.Entry(duplicate.index);
    std::printf("warning: entry %zu repeats version %s pack %d of entry %zu; entry %zu is the one used, "
                "entry %zu never is\n",
                duplicate.index, HexText(entry.version, 2).c_str(), entry.pack, duplicate.wins, duplicate.wins,
                duplicate.index);
  }
  return 0;
}

}  // namespace

int CatalogCommand(int argc, char** argv) {
  if (argc < 3) return Usage("catalog needs 'build' or 'check'");
  const std::string_view action = argv[2];
  if (action == "--help" || action == "-h" || action == "help") {
    std::printf("%s", kCatalogUsage);
    return 0;
  }
  std::vector<std::string> operands;
  std::string output;
  bool json = false;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (action == "build" && (arg == "-o" || arg == "--output")) {
      if (i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
      output = argv[++i];
    } else if (action == "build" && arg.rfind("--output=", 0) == 0) {
      output = std::string(arg.substr(9));
    } else if (action == "check" && arg == "--json") {
      json = true;
    } else if (!arg.empty() && arg.front() == '-' && arg != "-") {
      return Usage("unknown option '" + std::string(arg) + "' for catalog " + std::string(action));
    } else {
      operands.emplace_back(arg);
    }
  }
  if (action == "build") {
    if (operands.size() != 1) return Usage("catalog build takes one MANIFEST");
    if (output.empty()) return Usage("catalog build needs -o FILE");
    return Build(operands[0], output);
  }
  if (action == "check") {
    if (operands.size() != 1) return Usage("catalog check takes one FILE");
    return Check(operands[0], json);
  }
  return Usage("unknown catalog action '" + std::string(action) + "'");
}

bool LoadCatalogToUse(const std::string& path, std::vector<std::uint8_t>& bytes, PackCatalog& catalog) {
  if (path.empty()) {
    if (LoadCatalog(catalog)) return true;
    std::fprintf(stderr, "velkano-cli: the carried pack catalogue is damaged: %s\n", CatalogFault(CarriedCatalog()).c_str());
    return false;
  }
  std::string reason;
  if (!ReadCatalogFile(path, bytes, reason) || !catalog.Load(bytes)) {
    PrintDamaged(path, reason);
    return false;
  }
  catalog.Name = path;
  return true;
}

int ListPacks(const PackCatalog& catalog) {
  std::printf("catalogue: %s, %zu entries\n", Printable(catalog.Name).c_str(), catalog.Count());
  for (int p = 1; p <= kMaxPackNumber; ++p) {
    if (!catalog.PackAvailable(p)) continue;
    std::printf("pack %-2d languages:%s\n        versions:%s\n", p,
                PackNames[p].empty() ? " (not named)" : std::string(PackNames[p]).c_str(),
                catalog.VersionsText(p).c_str());
    std::string demo;
    for (std::size_t i = 0; i < catalog.Count(); ++i)
      if (catalog.Entry(i).pack == p && catalog.IsDemo(i)) demo.append(" ").append(HexText(catalog.Entry(i).version, 2));
    if (!demo.empty()) std::printf("        demo:    %s (demonstration images, not real language packs)\n", demo.c_str());
  }
  return 0;
}

}  // namespace velkano::cli
