#pragma once
// "Did you mean": the closeness measure behind the command line's tips.

#include <optional>
#include <span>
#include <string_view>

namespace vellumor {

// Jaro similarity of two UTF-8 texts, compared by code point: 1 for equal
// texts, 0 for texts with nothing in common.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `given`, if one is similar enough (> 0.7);
// on a tie the later candidate wins.
std::optional<std::string_view> closest_candidate(std::string_view given,
                                                  std::span<const std::string_view> candidates);

}  // namespace vellumor
