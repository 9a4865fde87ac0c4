#include "health/problem.hpp"

namespace vellumor {

std::optional<Severity> parse_severity(std::string_view text) {
  for (std::size_t i = 0; i < kSeveritySpellings.size(); ++i) {
    if (kSeveritySpellings[i] == text) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

}  // namespace vellumor
