#pragma once
// The two figures every summary here gives of a set of values, so that a phone's round
// trips and a whole line's report agree on what "median" and "95th percentile" mean.
#include <cstddef>
#include <span>

namespace velkano {

// The middle value of sorted values (the mean of the middle two of an even count); the
// values must not be empty.
template <typename T>
double MedianOfSorted(std::span<const T> sorted) {
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? static_cast<double>(sorted[n / 2])
                    : (static_cast<double>(sorted[n / 2 - 1]) + static_cast<double>(sorted[n / 2])) / 2;
}

// The percentile by nearest rank: the smallest of the sorted values that at least percent
// of them do not exceed (rank ceil(percent/100 n), at least 1); the values must not be empty.
template <typename T>
T NearestRankOfSorted(std::span<const T> sorted, unsigned percent) {
  const std::size_t rank = (sorted.size() * percent + 99) / 100;
  return sorted[rank == 0 ? 0 : rank - 1];
}

}  // namespace velkano
