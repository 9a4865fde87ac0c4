#pragma once
// The cycle's clock: its timestamp from the wall clock, and its pause.

#include <cstdint>
#include <ctime>
#include <string>

#include "model/model.hpp"
#include "util/result.hpp"

namespace vellumor {

// The pause after every cycle; nanos below 1'000'000'000.
struct Pause {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Pause&) const = default;
};

// 1500 ms -> 1 s and 500'000'000 ns; exact for every 64-bit interval.
Pause pause_from_interval(std::uint64_t interval_ms);

// The sleep call: returns 0, or an errno value with `remaining` filled in.
using SleepFunction = int (*)(const timespec* request, timespec* remaining);

// Sleeps for the pause; a signal does not cut it short, the time left is slept.
// A zero pause does not sleep at all.
void sleep_for(Pause pause, SleepFunction sleep_fn = nullptr);

// The wall clock lay `before_epoch` before the Unix epoch.
struct SystemTimeError {
  Duration before_epoch;
  bool operator==(const SystemTimeError&) const = default;
};

// "SystemTimeError(1.5s)".
std::string to_string(SystemTimeError error);

// A duration as "1.5s", "250ms", "1.000001s", "3µs" or "0ns".
std::string format_duration(Duration duration);

// Milliseconds since the epoch of a wall-clock reading; sub-millisecond parts dropped.
Result<std::uint64_t, SystemTimeError> timestamp_ms(timespec now);

// Reads the system real-time clock once.
Result<std::uint64_t, SystemTimeError> read_timestamp();

}  // namespace vellumor
