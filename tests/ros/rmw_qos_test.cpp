/*
 * Checks by table how raw numbers from the ROS middleware become the model's QoS values. One test
 * feeds the same integer to four policy converters, because each policy has its own numbering. The
 * other feeds pairs of seconds and nanoseconds to duration_from_rmw, up to the largest 64-bit
 * values.
 */
#include "ros/rmw_qos.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vellumor {
namespace {

TEST(RmwQos, PoliciesMapByNumberAndUnknownBeyond) {
  struct Case {
    std::int64_t rmw;
    QosHistory history;
    QosReliability reliability;
    QosDurability durability;
    QosLiveliness liveliness;
  };
  // The same number differs by policy: 3 is ManualByTopic for liveliness but Unknown for the other
  // three. The rows 6 and -1 lie outside all four lists and must give Unknown.
  const Case cases[] = {
      {0, QosHistory::SystemDefault, QosReliability::SystemDefault, QosDurability::SystemDefault,
       QosLiveliness::SystemDefault},
      {1, QosHistory::KeepLast, QosReliability::Reliable, QosDurability::TransientLocal,
       QosLiveliness::Automatic},
      {2, QosHistory::KeepAll, QosReliability::BestEffort, QosDurability::Volatile,
       QosLiveliness::ManualByNode},
      {3, QosHistory::Unknown, QosReliability::Unknown, QosDurability::Unknown, QosLiveliness::ManualByTopic},
      {4, QosHistory::Unknown, QosReliability::BestAvailable, QosDurability::BestAvailable,
       QosLiveliness::Unknown},
      {5, QosHistory::Unknown, QosReliability::Unknown, QosDurability::Unknown, QosLiveliness::BestAvailable},
      {6, QosHistory::Unknown, QosReliability::Unknown, QosDurability::Unknown, QosLiveliness::Unknown},
      {-1, QosHistory::Unknown, QosReliability::Unknown, QosDurability::Unknown, QosLiveliness::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qos_history_from_rmw(c.rmw), c.history) << c.rmw;
    EXPECT_EQ(qos_reliability_from_rmw(c.rmw), c.reliability) << c.rmw;
    EXPECT_EQ(qos_durability_from_rmw(c.rmw), c.durability) << c.rmw;
    EXPECT_EQ(qos_liveliness_from_rmw(c.rmw), c.liveliness) << c.rmw;
  }
}

TEST(RmwQos, TimesCarryWholeSecondsOutOfTheNanoseconds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t sec;
    std::uint64_t nsec;
    Duration expected;
  };
  // Whole seconds in nsec move to sec: 2 s and 3'500'000'001 ns give 2 + 3 = 5 s and 500'000'001
  // ns. When the sum would pass kMax, as for kMax - 1 plus 18'446'744'073 carried seconds, the
  // result stops at kMax s and 999'999'999 ns instead of wrapping.
  const Case cases[] = {
      {0, 0, {0, 0}},
      {0, 999'999'999, {0, 999'999'999}},
      {0, 1'000'000'000, {1, 0}},
      {2, 3'500'000'001, {5, 500'000'001}},
      {9'223'372'036, 854'775'807, {9'223'372'036, 854'775'807}},  // the library's "infinite"
      {kMax, 999'999'999, {kMax, 999'999'999}},
      {kMax, 1'000'000'000, {kMax, 999'999'999}},
      {kMax - 1, kMax, {kMax, 999'999'999}},
      {0, kMax, {kMax / 1'000'000'000, static_cast<std::uint32_t>(kMax % 1'000'000'000)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(duration_from_rmw(c.sec, c.nsec), c.expected) << c.sec << " s " << c.nsec;
}

}  // namespace
}  // namespace vellumor
