#pragma once
// Sorting a line's figures (a million phones' seconds or round trips) for their
// percentiles: by their bits, in two passes of 16, rather than by comparisons.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace velkano::cli {

inline void SortFigures(std::vector<std::uint32_t>& values) {
  constexpr std::size_t kSmall = 1 << 12;  // below this a comparison sort is as quick
  if (values.size() < kSmall) {
    std::sort(values.begin(), values.end());
    return;
  }
  std::vector<std::uint32_t> spare(values.size());
  std::vector<std::uint32_t>* from = &values;
  std::vector<std::uint32_t>* to = &spare;
  for (unsigned shift : {0u, 16u}) {
    std::vector<std::size_t> starts(1 << 16, 0);
    for (std::uint32_t v : *from) ++starts[(v >> shift) & 0xFFFF];
    std::size_t at = 0;
    for (std::size_t& start : starts) {
      const std::size_t n = start;
      start = at;
      at += n;
    }
    for (std::uint32_t v : *from) (*to)[starts[(v >> shift) & 0xFFFF]++] = v;
    std::swap(from, to);
  }
  // After two passes the sorted values are back in values.
}

}  // namespace velkano::cli
