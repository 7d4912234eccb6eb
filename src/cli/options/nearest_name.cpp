#include "cli/options/nearest_name.h"

#include <algorithm>
#include <vector>

namespace velkano::cli {

// The optimal-string-alignment distance: Levenshtein's, with a swap of neighbours one edit
// ("flahs" is one from "flash").
int EditDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::string NearestName(std::string_view typed, std::span<const std::string> names) {
  // A command line word is short; a long one is no typo of a name.
  if (typed.empty() || typed.size() > 64) return {};
  std::string nearest;
  int best = 3;
  for (const std::string& name : names) {
    const int distance = EditDistance(typed, name);
    if (distance < best && distance * 2 < static_cast<int>(typed.size())) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace velkano::cli
