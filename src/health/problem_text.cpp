/*
 * Turns millisecond counts and name lists into short text, and builds a JSON object by appending
 * to a single string. DetailWriter's constructor opens the object with its two fixed members, so
 * every later member can start with a comma, and finish adds the closing brace and gives the text
 * away. Call finish once, last.
 */
#include "health/problem_text.hpp"

#include <chrono>
#include <cstdio>

#include "encode/json.hpp"

namespace vellumor {

std::string utc_text(std::uint64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> moment{milliseconds(ms)};
  // Midnight UTC of that day; what remains after subtracting it is the time of day.
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()), static_cast<long>(time.subseconds().count()));
  return text;
}

std::string span_text(std::uint64_t ms) {
  constexpr std::uint64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
  auto two = [](std::uint64_t big, const char* big_unit, std::uint64_t small, const char* small_unit) {
    std::string text = std::to_string(big) + ' ' + big_unit;
    // A zero smaller unit is dropped: 7,200,000 ms reads "2 h", not "2 h 0 min".
    if (small != 0) text += ' ' + std::to_string(small) + ' ' + small_unit;
    return text;
  };
  if (ms < kSecond) return std::to_string(ms) + " ms";
  if (ms < kMinute) {
    std::string text = std::to_string(ms / kSecond);
    // Tenths are cut, not rounded, so 59,999 ms gives "59.9 s" and never "60 s"; 4,050 ms gives
    // plain "4 s".
    if (const std::uint64_t tenths = ms % kSecond / 100; tenths != 0) text += '.' + std::to_string(tenths);
    return text + " s";
  }
  if (ms < kHour) return two(ms / kMinute, "min", ms % kMinute / kSecond, "s");
  if (ms < kDay) return two(ms / kHour, "h", ms % kHour / kMinute, "min");
  return two(ms / kDay, "d", ms % kDay / kHour, "h");
}

std::string names_text(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 3;
  std::string text;
  // Four names or more show only two, so the rest number at least two and the plural "others"
  // always fits.
  const std::size_t shown = names.size() <= kShown ? names.size() : kShown - 1;
  for (std::size_t i = 0; i < shown; ++i) {
    // In a shortened list the last name is never reached here, so its " and " comes from the line
    // after the loop.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " others";
  return text;
}

void append_json_strings(const std::vector<std::string>& values, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    encode_json_string(values[i], out);
  }
  out += ']';
}

DetailWriter::DetailWriter(std::string_view message, const std::vector<std::string>& entities) {
  out_ = "{\"message\":";
  encode_json_string(message, out_);
  out_ += ",\"entities\":";
  append_json_strings(entities, out_);
}

void DetailWriter::key(std::string_view key) {
  out_ += ',';
  encode_json_string(key, out_);
  out_ += ':';
}

DetailWriter& DetailWriter::string(std::string_view key, std::string_view value) {
  this->key(key);
  encode_json_string(value, out_);
  return *this;
}

DetailWriter& DetailWriter::number(std::string_view key, std::uint64_t value) {
  this->key(key);
  out_ += std::to_string(value);
  return *this;
}

DetailWriter& DetailWriter::strings(std::string_view key, const std::vector<std::string>& values) {
  this->key(key);
  append_json_strings(values, out_);
  return *this;
}

DetailWriter& DetailWriter::json(std::string_view key, std::string_view value) {
  this->key(key);
  // Appended unescaped and unchecked: the value must be one complete JSON value, or the whole
  // object is malformed.
  out_ += value;
  return *this;
}

std::string DetailWriter::finish() {
  out_ += '}';
  // A member is not moved implicitly on return; without std::move the text would be copied.
  return std::move(out_);
}

}  // namespace vellumor
