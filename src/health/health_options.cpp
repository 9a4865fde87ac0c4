/*
 * Parses the health options into the settings; an empty string means success, anything else is the
 * message to show.
 */
#include "health/health_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vellumor {
namespace {

std::optional<std::uint64_t> grace_ms(std::string_view text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be a number, so "5s" fails, as do "inf" and "nan", which from_chars
  // accepts. The upper bound keeps the milliseconds within range; 0.5 gives 500.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
      seconds > 1e9) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(std::llround(seconds * 1000));
}

}  // namespace

bool is_health_option(std::string_view option) { return option == "--grace" || option == "--ignore"; }

std::string take_health_option(std::string_view option, std::string_view value, HealthSettings& settings) {
  if (option == "--grace") {
    const auto ms = grace_ms(value);
    if (!ms) return "--grace takes seconds (5, 0.5), not '" + std::string(value) + "'";
    settings.grace_ms = *ms;
    return {};
  }
  // Whatever isn't --grace lands here, so callers ask is_health_option first. Patterns add up,
  // while a repeated --grace replaces the earlier one.
  if (value.empty()) return "--ignore needs a pattern";
  settings.ignore.emplace_back(value);
  return {};
}

}  // namespace vellumor
