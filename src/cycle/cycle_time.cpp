/*
 * Converts intervals, durations and wall-clock readings for the cycle, and does its sleeping.
 * Pauses run on the monotonic clock by default, so setting the wall clock does not stretch them,
 * while timestamps come from the real-time clock. A reading before the epoch becomes a
 * SystemTimeError, whose text is built with format_duration.
 */
#include "cycle/cycle_time.hpp"

#include <cerrno>

namespace vellumor {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

int sleep_monotonic(const timespec* request, timespec* remaining) {
  return ::clock_nanosleep(CLOCK_MONOTONIC, 0, request, remaining);
}

// "<whole>[.<fraction without trailing zeros>]<unit>"; `unit_nanos` is the
// unit in nanoseconds, `part_nanos` the part below the unit.
std::string decimal(std::uint64_t whole, std::uint32_t part_nanos, std::uint32_t unit_nanos,
                    const char* unit) {
  std::string text = std::to_string(whole);
  if (part_nanos != 0) {
    text += '.';
    // Each turn takes off the highest digit and the loop stops once the rest is zero, which drops
    // trailing zeros: 1'500'000 ns in ms starts at place 100'000, gives digit 5 and rest 0, so
    // "1.5ms".
    for (std::uint32_t place = unit_nanos / 10; part_nanos != 0 && place != 0; place /= 10) {
      text += static_cast<char>('0' + part_nanos / place);
      part_nanos %= place;
    }
  }
  return text += unit;
}

}  // namespace

Pause pause_from_interval(std::uint64_t interval_ms) {
  // The remainder is at most 999, so the product stays below 1'000'000'000 and fits 32 bits.
  return Pause{interval_ms / 1000, static_cast<std::uint32_t>(interval_ms % 1000) * 1'000'000};
}

void sleep_for(Pause pause, SleepFunction sleep_fn) {
  if (pause.secs == 0 && pause.nanos == 0) return;
  if (sleep_fn == nullptr) sleep_fn = sleep_monotonic;
  // time_t holds every pause: the largest is about 1.8e16 s.
  timespec request{static_cast<time_t>(pause.secs), static_cast<long>(pause.nanos)};
  timespec remaining{};
  while (sleep_fn(&request, &remaining) == EINTR) request = remaining;
}

std::string format_duration(Duration d) {
  if (d.secs > 0) return decimal(d.secs, d.nanos, kNanosPerSecond, "s");
  if (d.nanos >= 1'000'000) return decimal(d.nanos / 1'000'000, d.nanos % 1'000'000, 1'000'000, "ms");
  if (d.nanos >= 1'000) return decimal(d.nanos / 1'000, d.nanos % 1'000, 1'000, "\u00b5s");
  return decimal(d.nanos, 0, 1, "ns");
}

std::string to_string(SystemTimeError error) {
  return "SystemTimeError(" + format_duration(error.before_epoch) + ")";
}

Result<std::uint64_t, SystemTimeError> timestamp_ms(timespec now) {
  if (now.tv_sec < 0) {
    // tv_nsec counts forward from tv_sec, so -1.5 s reads as -2 s + 0.5 s.
    auto secs = static_cast<std::uint64_t>(-(now.tv_sec + 1));
    auto nanos = static_cast<std::uint32_t>(kNanosPerSecond - now.tv_nsec);
    // A whole second has no fraction to take away: -2 s gives secs 1 and nanos 1'000'000'000,
    // carried here to 2 s and 0 ns.
    if (nanos == kNanosPerSecond) {
      ++secs;
      nanos = 0;
    }
    return Unexpected{SystemTimeError{Duration{secs, nanos}}};
  }
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

Result<std::uint64_t, SystemTimeError> read_timestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return timestamp_ms(now);
}

}  // namespace vellumor
