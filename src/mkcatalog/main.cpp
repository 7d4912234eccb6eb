// velkano-mkcatalog: the build's catalogue step. Makes the catalogue the programs carry
// from a manifest, or takes a catalogue file built before (checked, then copied), and
// writes a make dependency file naming what it was made from.
//   velkano-mkcatalog INPUT OUTPUT DEPFILE
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_builder.h"
#include "catalog/catalog_file.h"

namespace {

// A manifest is text; a catalogue starts with a count whose two high bytes are zero
// (it holds at most 1023 entries), and text never holds a NUL byte.
bool LooksLikeCatalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {1, 1, 1, 1};
  in.read(head, sizeof head);
  return in.gcount() == 4 && head[2] == 0 && head[3] == 0;
}

std::string MakeEscaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velkano-mkcatalog MANIFEST|CATALOGUE OUTPUT DEPFILE\n");
    return 2;
  }
  const std::string input = argv[1], output = argv[2], depfile = argv[3];
  std::string reason;
  std::vector<std::string> inputs{input};
  bool built;
  if (LooksLikeCatalogue(input)) {
    std::vector<std::uint8_t> bytes;
    built = velkano::ReadCatalogFile(input, bytes, reason) && velkano::WriteFileAtomically(output, bytes, reason);
    if (!built && !reason.empty() && reason.find(input) == std::string::npos) reason = input + ": " + reason;
  } else {
    built = velkano::BuildCatalogFile(input, output, reason, &inputs);
  }
  if (!built) {
    std::fprintf(stderr, "velkano-mkcatalog: %s\n", reason.c_str());
    return 1;
  }
  std::string rule = MakeEscaped(output) + ":";
  for (const auto& file : inputs) rule += " " + MakeEscaped(file);
  std::vector<std::uint8_t> text(rule.begin(), rule.end());
  text.push_back('\n');
  if (!velkano::WriteFileAtomically(depfile, text, reason)) {
    std::fprintf(stderr, "velkano-mkcatalog: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
