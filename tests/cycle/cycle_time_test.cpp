/*
 * Checks the time arithmetic around one sampling cycle: an interval in milliseconds becomes a
 * Pause, the pause is slept through, and a wall-clock reading becomes a millisecond timestamp or
 * an error that tells how far before the epoch it lies. Most cases are tables of exact integers.
 * The sleeping tests replace the system call with a fake that keeps its state in static members,
 * so the fixture has to clear them before each test. Only the last test reads the real clock.
 */
#include "cycle/cycle_time.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <vector>

namespace vellumor {
namespace {

TEST(PauseFromInterval, SecondsAndNanoseconds) {
  struct Case {
    std::uint64_t interval;
    Pause pause;
  };
  // 1500 ms splits into 1500 / 1000 = 1 s and a rest of 500 ms, times 1'000'000 = 500'000'000 ns.
  // The largest interval, 18446744073709551615, ends in 615, which becomes the nanoseconds.
  for (const Case& c : std::vector<Case>{
           {0, {0, 0}},
           {1, {0, 1'000'000}},
           {800, {0, 800'000'000}},
           {999, {0, 999'000'000}},
           {1000, {1, 0}},
           {1500, {1, 500'000'000}},
           {std::numeric_limits<std::uint64_t>::max(), {18'446'744'073'709'551, 615'000'000}}}) {
    EXPECT_EQ(pause_from_interval(c.interval), c.pause) << c.interval;
  }
}

// The requests a sleep was made with; interrupted `interruptions` times, each
// time with 0.3 s less left.
struct FakeSleep {
  // Static because sleep is handed over as a plain function pointer, which carries no object.
  static inline std::vector<timespec> requests;
  static inline int interruptions = 0;
  // Returns the error number itself, as clock_nanosleep does, instead of setting errno.
  static int sleep(const timespec* request, timespec* remaining) {
    requests.push_back(*request);
    if (interruptions == 0) return 0;
    --interruptions;
    *remaining = *request;
    remaining->tv_nsec -= 300'000'000;
    // Borrows a second to keep tv_nsec in range: 1.2 s less 0.3 s gives -100'000'000 ns, which
    // becomes 0 s and 900'000'000 ns. An interrupted request must be at least 0.3 s long, or
    // tv_sec would go negative.
    if (remaining->tv_nsec < 0) {
      remaining->tv_nsec += 1'000'000'000;
      --remaining->tv_sec;
    }
    return EINTR;
  }
};

class SleepFor : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSleep::requests.clear();
    FakeSleep::interruptions = 0;
  }
};

TEST_F(SleepFor, ResumesForTheTimeLeftAfterASignal) {
  FakeSleep::interruptions = 2;
  sleep_for(Pause{1, 500'000'000}, &FakeSleep::sleep);
  // Two interruptions make three requests: 1.5 s, then the 1.2 s left, then the 0.9 s left.
  // Starting again with the full pause would show 1.5 s each time.
  ASSERT_EQ(FakeSleep::requests.size(), 3u);
  EXPECT_EQ(FakeSleep::requests[0].tv_sec, 1);
  EXPECT_EQ(FakeSleep::requests[0].tv_nsec, 500'000'000);
  EXPECT_EQ(FakeSleep::requests[1].tv_sec, 1);
  EXPECT_EQ(FakeSleep::requests[1].tv_nsec, 200'000'000);
  EXPECT_EQ(FakeSleep::requests[2].tv_sec, 0);
  EXPECT_EQ(FakeSleep::requests[2].tv_nsec, 900'000'000);
}

TEST_F(SleepFor, ZeroPauseDoesNotSleep) {
  sleep_for(Pause{0, 0}, &FakeSleep::sleep);
  EXPECT_TRUE(FakeSleep::requests.empty());
}

TEST_F(SleepFor, LargestPauseStaysPositive) {
  sleep_for(pause_from_interval(std::numeric_limits<std::uint64_t>::max()), &FakeSleep::sleep);
  ASSERT_EQ(FakeSleep::requests.size(), 1u);
  // Still far below the signed 64-bit limit of about 9.2e18, so the seconds do not wrap to a
  // negative value.
  EXPECT_EQ(FakeSleep::requests[0].tv_sec, 18'446'744'073'709'551);
  EXPECT_EQ(FakeSleep::requests[0].tv_nsec, 615'000'000);
}

TEST(TimestampMs, DropsTheSubMillisecondPart) {
  EXPECT_EQ(*timestamp_ms({0, 0}), 0u);
  EXPECT_EQ(*timestamp_ms({0, 999'999}), 0u);
  // 123'999'999 ns is cut to 123 ms, not rounded to 124.
  EXPECT_EQ(*timestamp_ms({1718000000, 123'999'999}), 1718000000123u);
}

TEST(TimestampMs, BeforeTheEpochIsAnErrorWithTheDistance) {
  struct Case {
    timespec now;
    const char* rendering;
  };
  // tv_nsec counts forward even before the epoch: -2 s plus 0.5 s is 1.5 s before it, and -1 s
  // plus 999'999'999 ns is just 1 ns before it.
  for (const Case& c : std::vector<Case>{{{-2, 500'000'000}, "SystemTimeError(1.5s)"},
                                         {{-1, 0}, "SystemTimeError(1s)"},
                                         {{-1, 999'000'000}, "SystemTimeError(1ms)"},
                                         {{-1, 999'999'000}, "SystemTimeError(1\u00b5s)"},
                                         {{-1, 999'999'999}, "SystemTimeError(1ns)"},
                                         {{-86401, 0}, "SystemTimeError(86401s)"}}) {
    Result<std::uint64_t, SystemTimeError> ts = timestamp_ms(c.now);
    ASSERT_FALSE(ts.has_value()) << c.rendering;
    EXPECT_EQ(to_string(ts.error()), c.rendering);
  }
}

TEST(FormatDuration, LikeTheUsualDebugForm) {
  struct Case {
    Duration duration;
    const char* text;
  };
  // The unit is the largest one with a non-zero whole part, and the fraction loses its trailing
  // zeros: 1 s and 1'000 ns give 1.000001s.
  for (const Case& c : std::vector<Case>{{{0, 0}, "0ns"},
                                         {{0, 999}, "999ns"},
                                         {{0, 1'500}, "1.5\u00b5s"},
                                         {{0, 250'000'000}, "250ms"},
                                         {{0, 1'234'567}, "1.234567ms"},
                                         {{1, 500'000'000}, "1.5s"},
                                         {{1, 1'000}, "1.000001s"},
                                         {{2, 0}, "2s"}}) {
    EXPECT_EQ(format_duration(c.duration), c.text);
  }
}

TEST(ReadTimestamp, FollowsTheWallClock) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  Result<std::uint64_t, SystemTimeError> ts = read_timestamp();
  ASSERT_TRUE(ts.has_value());
  // The margins tolerate a clock set back by up to a second between the two readings, and a run
  // delayed by up to a minute.
  EXPECT_GE(static_cast<std::int64_t>(*ts), before - 1000);
  EXPECT_LE(static_cast<std::int64_t>(*ts), before + 60'000);
}

}  // namespace
}  // namespace vellumor
