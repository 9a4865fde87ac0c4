/*
 * Finds enum values by their position in the spelling arrays, so both must keep the same order;
 * matching is exact, and unknown text gives nullopt.
 */
#include "health/problem.hpp"

namespace vellumor {

std::optional<Severity> parse_severity(std::string_view text) {
  for (std::size_t i = 0; i < kSeveritySpellings.size(); ++i) {
    if (kSeveritySpellings[i] == text) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

std::optional<ProblemCode> parse_problem_code(std::string_view text) {
  for (std::size_t i = 0; i < kProblemCodeSpellings.size(); ++i) {
    if (kProblemCodeSpellings[i] == text) return static_cast<ProblemCode>(i);
  }
  return std::nullopt;
}

}  // namespace vellumor
