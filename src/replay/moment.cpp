/*
 * Turns one command-line argument into a Moment, trying three readings in turn: the word "end", a
 * plain run of digits, then an ISO 8601 UTC time. The first that fits wins, and text that fits
 * none yields nullopt rather than an exception. The helpers hold no state and check text strictly,
 * so signs, spaces and trailing characters are refused.
 */
#include "replay/moment.hpp"

#include <charconv>
#include <chrono>

namespace vellumor {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits alone pass, and from_chars then refuses a value above 2^64 - 1 instead of wrapping it.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (!all_digits(text)) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// YYYY-MM-DDTHH:MM:SS, then an optional fraction of a second, then Z.
std::optional<std::uint64_t> iso_utc(std::string_view text) {
  // Twenty characters is the shortest form, as in 2026-12-15T10:32:00Z. Checking the size first
  // keeps the fixed positions below in range.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':' || (text.back() != 'Z' && text.back() != 'z')) {
    return std::nullopt;
  }
  const auto year = number(text.substr(0, 4));
  const auto month = number(text.substr(5, 2));
  const auto day = number(text.substr(8, 2));
  const auto hour = number(text.substr(11, 2));
  const auto minute = number(text.substr(14, 2));
  const auto second = number(text.substr(17, 2));
  // A leap second written as :60 is refused here too.
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::uint64_t millis = 0;
  // What lies between the seconds and the Z, dot included; empty at exactly 20 characters.
  std::string_view fraction = text.substr(19, text.size() - 20);
  if (!fraction.empty()) {
    // Ten characters are the dot and nine digits at most. A lone dot fails because all_digits
    // refuses empty text.
    if (fraction[0] != '.' || !all_digits(fraction.substr(1)) || fraction.size() > 10) return std::nullopt;
    // Milliseconds are the stream's resolution: finer digits are dropped.
    for (std::size_t i = 1; i <= 3; ++i) {
      // Missing digits count as zeros, so .25 goes 2, 25, 250 and .2509 also gives 250.
      millis = millis * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
    }
  }
  using namespace std::chrono;
  // The types are spelled in full because the locals year, month and day hide them.
  const year_month_day date{std::chrono::year(static_cast<int>(*year)),
                            std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() turns down dates such as 2026-02-30. From 1970 on the count is never negative, so the
  // cast to unsigned below keeps its value.
  if (!date.ok() || *year < 1970) return std::nullopt;
  const auto since_epoch =
      sys_days(date).time_since_epoch() + hours(*hour) + minutes(*minute) + seconds(*second);
  // 1970-01-02T00:00:01.5Z gives 86401000 + 500 = 86401500.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count()) + millis;
}

}  // namespace

std::optional<Moment> parse_moment(std::string_view text) {
  if (text == "end") return Moment{true, 0};
  // Digits alone are milliseconds even when they look like a date: 20261215 is about five and a
  // half hours after the epoch.
  if (auto ms = number(text)) return Moment{false, *ms};
  if (auto ms = iso_utc(text)) return Moment{false, *ms};
  return std::nullopt;
}

}  // namespace vellumor
