/*
 * Checks qos_verdict() against the shared table of pairs, then against values the graph may report
 * without saying what they mean, and checks how policy values are put into words. profile() parses
 * the table's text into a QosProfile, with seconds() reading its periods, and the other tests
 * start from the same profiles and change single members.
 */
#include "health/qos_rule.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string>

#include "health/qos_pairs.hpp"

namespace vellumor {
namespace {

// Works on digits and not on a double, so that nanoseconds stay exact.
Duration seconds(const std::string& text) {
  // Together these are 9223372036854775807 ns, the largest signed 64-bit count.
  if (text == "inf") return {9223372036, 854775807};
  const auto dot = text.find('.');
  Duration d{std::stoull(text.substr(0, dot)), 0};
  if (dot != std::string::npos) {
    std::string digits = text.substr(dot + 1);
    // Pads on the right to nine digits, which makes the fraction a count of nanoseconds: "25"
    // becomes 250000000, while "100000001" stays as it is. Digits past the ninth are cut.
    digits.resize(9, '0');
    d.nanos = static_cast<std::uint32_t>(std::stoul(digits));
  }
  return d;
}

// A profile as discovery reports one made from graph-peer's syntax: what it
// leaves out is rclcpp's default, read back through DDS (reliable, volatile,
// automatic, infinite periods).
QosProfile profile(const std::string& text) {
  // The values go in by position, so they must follow the order of QosProfile's members.
  QosProfile qos{QosHistory::KeepLast,     10, QosReliability::Reliable, QosDurability::Volatile, {}, {},
                 QosLiveliness::Automatic, {}};
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    // A bare word such as "reliable" has no '='; substr then takes the whole item as the key. A
    // key that matches nothing below is skipped without an error, so a misspelt setting leaves the
    // default in place.
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "reliable") qos.reliability = QosReliability::Reliable;
    if (key == "best_effort") qos.reliability = QosReliability::BestEffort;
    if (key == "volatile") qos.durability = QosDurability::Volatile;
    if (key == "transient_local") qos.durability = QosDurability::TransientLocal;
    if (key == "automatic") qos.liveliness = QosLiveliness::Automatic;
    if (key == "manual_by_node") qos.liveliness = QosLiveliness::ManualByNode;
    if (key == "manual_by_topic") qos.liveliness = QosLiveliness::ManualByTopic;
    if (key == "keep_all") qos.history = QosHistory::KeepAll;
    // The history is already KeepLast, so only the depth needs setting.
    if (key == "keep_last") qos.depth = std::stoull(value);
    if (key == "deadline") qos.deadline = seconds(value);
    if (key == "lifespan") qos.lifespan = seconds(value);
    if (key == "lease") qos.liveliness_lease_duration = seconds(value);
  }
  return qos;
}

class QosPairs : public ::testing::TestWithParam<qos_pairs::Pair> {};

TEST_P(QosPairs, VerdictAsDdsGivesIt) {
  const auto& pair = GetParam();
  // The publisher goes first: reliable to best effort matches, while the reverse is refused.
  EXPECT_EQ(qos_verdict(profile(pair.publisher), profile(pair.subscription)).match, pair.expected);
}

// Names each test after its pair, so a failure shows which pair it was and not just an index.
INSTANTIATE_TEST_SUITE_P(Table, QosPairs, ::testing::ValuesIn(qos_pairs::kPairs),
                         [](const auto& row) { return std::string(row.param.name); });

// What the graph cannot tell: rmw's warning cases, and the ones that can never fail.
TEST(QosRule, UnknownValuesCannotBeToldUnlessNoValueCouldFail) {
  // Only reliability differs between the two sides. An unknown offer for a best effort request is
  // compatible, since either value would satisfy it; best effort offered for an unknown request
  // cannot be told, since the request may be reliable.
  struct Case {
    QosReliability offered, requested;
    QosMatch expected;
  };
  const Case cases[] = {
      {QosReliability::SystemDefault, QosReliability::Reliable, QosMatch::CannotTell},
      {QosReliability::Unknown, QosReliability::SystemDefault, QosMatch::CannotTell},
      {QosReliability::BestEffort, QosReliability::Unknown, QosMatch::CannotTell},
      {QosReliability::BestAvailable, QosReliability::Reliable, QosMatch::CannotTell},
      {QosReliability::Unknown, QosReliability::BestEffort, QosMatch::Compatible},
      {QosReliability::Reliable, QosReliability::SystemDefault, QosMatch::Compatible},
  };
  for (const Case& c : cases) {
    QosProfile pub = profile(""), sub = profile("");
    pub.reliability = c.offered;
    sub.reliability = c.requested;
    const QosVerdict verdict = qos_verdict(pub, sub);
    EXPECT_EQ(verdict.match, c.expected)
        << static_cast<int>(c.offered) << " -> " << static_cast<int>(c.requested);
    // A policy that cannot be told is flagged just like one that refuses; only a compatible one
    // stays clear.
    EXPECT_EQ(verdict.policies[0], c.expected != QosMatch::Compatible);
  }
  // A certain refusal outweighs an unknown value, and names only what refuses.
  QosProfile pub = profile("best_effort"), sub = profile("reliable");
  pub.durability = QosDurability::Unknown;
  const QosVerdict verdict = qos_verdict(pub, sub);
  EXPECT_EQ(verdict.match, QosMatch::Incompatible);
  EXPECT_TRUE(verdict.policies[static_cast<int>(QosPolicy::Reliability)]);
  EXPECT_FALSE(verdict.policies[static_cast<int>(QosPolicy::Durability)]);
}

// Periods lose their trailing zeros, 0.25 s and 2 s, and the lease, which the text does not set,
// reads as infinite.
TEST(QosRule, ValuesAsAPersonReadsThem) {
  QosProfile qos = profile("best_effort,transient_local,deadline=0.25,manual_by_topic");
  EXPECT_EQ(policy_value_text(QosPolicy::Reliability, qos), "best effort");
  EXPECT_EQ(policy_value_text(QosPolicy::Durability, qos), "transient local");
  EXPECT_EQ(policy_value_text(QosPolicy::Deadline, qos), "0.25 s");
  EXPECT_EQ(policy_value_text(QosPolicy::Liveliness, qos), "manual by topic");
  EXPECT_EQ(policy_value_text(QosPolicy::Lease, qos), "infinite");
  qos.deadline = {2, 0};
  EXPECT_EQ(policy_value_text(QosPolicy::Deadline, qos), "2 s");
}

}  // namespace
}  // namespace vellumor
