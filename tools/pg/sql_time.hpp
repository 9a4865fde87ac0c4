#pragma once
// Milliseconds since the Unix epoch and timestamptz, as SQL text, exact both
// ways: every tool that queries the database converts with these.

#include <string>
#include <string_view>

namespace vellumor {

// The timestamptz `bigint_sql` milliseconds after the epoch (a parameter such
// as "$3", or any bigint expression). An addition, not to_timestamp(ms / 1000.0),
// which rounds; and the planner still prunes partitions by it.
inline std::string timestamptz_from_ms(std::string_view bigint_sql) {
  return "(timestamptz 'epoch' + (" + std::string(bigint_sql) + ")::bigint * interval '1 millisecond')";
}

// The milliseconds since the epoch of `timestamptz_sql` (a column or expression), as a bigint.
inline std::string ms_from_timestamptz(std::string_view timestamptz_sql) {
  return "(extract(epoch FROM " + std::string(timestamptz_sql) + ") * 1000)::bigint";
}

}  // namespace vellumor
