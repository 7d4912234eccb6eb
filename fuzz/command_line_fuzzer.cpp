// velkano-cli's command line: the input, split at zero bytes, is the argument list after
// the program name.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"velkano-cli"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) words.push_back(word);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string error;
  (void)velkano::cli::ParseOptions(static_cast<int>(words.size()), argv.data(), error);
  return 0;
}
