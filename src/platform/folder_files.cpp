// The one folder listing, portable through the standard library (both back ends use it);
// names in the narrow encoding, as the rest of the file functions take them.
#include <algorithm>
#include <filesystem>

#include "platform/file_system.h"

namespace velkano {

std::optional<std::vector<std::string>> FilesEndingIn(const std::string& folder, const std::string& ending,
                                                      std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> files;
  fs::directory_iterator entries(fs::path(folder), ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    std::error_code kindError;
    if (name.size() > ending.size() && name.ends_with(ending) && entries->is_regular_file(kindError))
      files.push_back(entries->path().string());
  }
  if (ec) {
    error = ec.message();
    return std::nullopt;
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace velkano
