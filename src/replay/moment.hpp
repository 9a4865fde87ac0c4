#pragma once
// A moment on the command line: milliseconds since the Unix epoch, an ISO 8601
// UTC time, or the end of the stream.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellumor {

struct Moment {
  bool end = false;      // "end": after the last record
  std::uint64_t ms = 0;  // when not the end
  bool operator==(const Moment&) const = default;
};

// "1765794720000", "2026-12-15T10:32:00Z", "2026-12-15T10:32:00.250Z" or "end";
// nothing for anything else (a date that does not exist included).
std::optional<Moment> parse_moment(std::string_view text);

}  // namespace vellumor
