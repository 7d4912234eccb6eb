#pragma once
// "did you mean": the known name nearest a mistyped one.
#include <span>
#include <string>
#include <string_view>

namespace velkano::cli {

// Edits (a character inserted, removed, changed, or two neighbours swapped) from a to b.
int EditDistance(std::string_view a, std::string_view b);

// The name in names nearest typed, when it is near enough to be what was meant (at most
// two edits, and fewer than half of typed's characters); "" when none is.
std::string NearestName(std::string_view typed, std::span<const std::string> names);

}  // namespace velkano::cli
