#pragma once
// The cycle a moment falls in, for any list of cycles with a `ts`, in the
// order they were recorded.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellumor {

// The last cycle at or before `ts`, if any. `ts_ordered`: no cycle's ts is
// below the one before it, so a binary search finds it.
template <class Cycles>
std::optional<std::size_t> last_cycle_at_or_before(const Cycles& cycles, std::uint64_t ts, bool ts_ordered) {
  if (ts_ordered) {
    auto after = std::upper_bound(cycles.begin(), cycles.end(), ts,
                                  [](std::uint64_t t, const auto& c) { return t < c.ts; });
    if (after == cycles.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - cycles.begin() - 1);
  }
  // A clock that stepped back: the last cycle in recorded order that is not later.
  for (std::size_t i = cycles.size(); i-- > 0;) {
    if (cycles[i].ts <= ts) return i;
  }
  return std::nullopt;
}

}  // namespace vellumor
