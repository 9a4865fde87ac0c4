#pragma once
// Time on a live stream that has gone quiet: the graph stands as it is, so the
// checks' time goes on with the clock after the last record. It stays a little
// behind the clock: a record of the next cycle, written a moment after its ts,
// must not find time already past it.

#include <poll.h>

#include <cerrno>
#include <cstdint>

namespace vellumor {

// How long input must be silent before time is moved on by the clock.
inline constexpr int kLiveSilenceMs = 200;
// How far behind the clock it stays.
inline constexpr std::uint64_t kLiveLagMs = 250;

// The moment the checks have reached when the last record (at `last_ts`)
// arrived `silent_ms` ago; none while that is within the lag.
inline std::uint64_t live_moment(std::uint64_t last_ts, std::uint64_t silent_ms) {
  return silent_ms > kLiveLagMs ? last_ts + silent_ms - kLiveLagMs : last_ts;
}

// Waits for input on `fd`; false when it stayed silent for kLiveSilenceMs.
inline bool wait_for_live_input(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, kLiveSilenceMs);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let read() report it
  }
}

}  // namespace vellumor
