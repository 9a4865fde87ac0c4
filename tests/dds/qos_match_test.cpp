// The QoS rule against Cyclone DDS itself: every row of tests/health/qos_pairs.hpp is a publisher
// in one graph-peer and a subscription in another, on a topic of its own. What DDS matches
// (graph-peer's `matches`) must be what qos_verdict says of the two endpoints' QoS as the agent
// reports them, and what the row expects.

#include <gtest/gtest.h>

#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dds_test_support.hpp"
#include "health/qos_pairs.hpp"
#include "health/qos_rule.hpp"
#include "replay/json_record.hpp"

namespace vellumor::dds_test {
namespace {

constexpr const char* kType = "std_msgs/msg/String";

std::string topic_of(const qos_pairs::Pair& pair) { return std::string("/qos_pairs/") + pair.name; }

// One node holding one side of every row.
std::vector<std::string> peer_args(const char* node, bool publisher) {
  std::vector<std::string> args{"node", node};
  for (const auto& pair : qos_pairs::kPairs) {
    const char* qos = publisher ? pair.publisher : pair.subscription;
    args.insert(args.end(), {publisher ? "pub" : "sub", topic_of(pair), kType});
    if (*qos != '\0') args.emplace_back(qos);
  }
  return args;
}

struct DdsMatch {
  unsigned matched = 0;
  unsigned refused = 0;
  std::string refused_by;
  [[nodiscard]] bool discovered() const { return matched + refused >= 1; }
};

unsigned count_after(std::string_view word, std::string_view key) {
  unsigned value = 0;
  if (word.substr(0, key.size()) != key) {
    ADD_FAILURE() << "expected " << key << " in " << word;
    return 0;
  }
  word.remove_prefix(key.size());
  std::from_chars(word.data(), word.data() + word.size(), value);
  return value;
}

// A peer's `matches` answer, by topic (each peer has one endpoint a topic).
std::map<std::string, DdsMatch> matches(GraphPeer& peer) {
  peer.process().write_line("matches");
  std::map<std::string, DdsMatch> out;
  const auto deadline = Clock::now() + kPatience;
  while (auto line = peer.process().read_line(deadline)) {
    if (*line == "ok") return out;
    std::istringstream words(*line);
    std::string node, role, name, dds_topic, matched, refused, refused_by;
    words >> node >> role >> name >> dds_topic >> matched >> refused >> refused_by;
    DdsMatch& match = out[name];
    match.matched = count_after(matched, "matched=");
    match.refused = count_after(refused, "refused=");
    if (!refused_by.empty()) match.refused_by = refused_by.substr(refused_by.find('=') + 1);
  }
  ADD_FAILURE() << "graph-peer did not answer matches";
  return out;
}

bool all_discovered(const std::map<std::string, DdsMatch>& side) {
  for (const auto& pair : qos_pairs::kPairs) {
    const auto it = side.find(topic_of(pair));
    if (it == side.end() || !it->second.discovered()) return false;
  }
  return true;
}

// The rows' topics as the agent reports them, once each shows its publisher and its subscription.
std::map<std::string, TopicProperties> agent_topics(ChildProcess& agent) {
  std::map<std::string, TopicProperties> topics;
  const auto complete = [&] {
    for (const auto& pair : qos_pairs::kPairs) {
      const auto it = topics.find(topic_of(pair));
      if (it == topics.end() || it->second.publishers.size() != 1 || it->second.subscribers.size() != 1)
        return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + kPatience;
  while (!complete()) {
    const auto line = agent.read_line(deadline);
    if (!line) {
      ADD_FAILURE() << "the agent did not report every row's topic with both endpoints";
      return topics;
    }
    auto record = parse_json_record(*line);
    if (!record) {
      ADD_FAILURE() << "not a record: " << *line;
      continue;
    }
    if (auto* added = std::get_if<TopicAdded>(&record.value().event)) {
      topics[added->name] = std::move(added->properties);
    }
  }
  return topics;
}

std::string_view match_text(QosMatch match) {
  switch (match) {
    case QosMatch::Compatible: return "compatible";
    case QosMatch::CannotTell: return "cannot tell";
    default: return "incompatible";
  }
}

// The policies of ours that a policy DDS names covers (DDS's liveliness is our kind and lease).
bool names_policy(const QosVerdict& verdict, std::string_view dds_policy) {
  const auto named = [&](QosPolicy policy) { return verdict.policies[static_cast<std::size_t>(policy)]; };
  if (dds_policy == "reliability") return named(QosPolicy::Reliability);
  if (dds_policy == "durability") return named(QosPolicy::Durability);
  if (dds_policy == "deadline") return named(QosPolicy::Deadline);
  if (dds_policy == "liveliness") return named(QosPolicy::Liveliness) || named(QosPolicy::Lease);
  return false;
}

TEST(QosMatchOnDds, EveryPairAsCycloneMatchesIt) {
  PrivateDomain domain;
  GraphPeer publishers(domain, peer_args("/qos_publisher", true));
  GraphPeer subscriptions(domain, peer_args("/qos_subscription", false));
  ChildProcess agent(in_domain(domain, "src/vellumor-bin", {"--interval", "50"}));
  const std::map<std::string, TopicProperties> topics = agent_topics(agent);

  // Discovery has settled for a pair once each side has matched or refused the other.
  std::map<std::string, DdsMatch> offered, requested;
  for (const auto deadline = Clock::now() + kPatience;;) {
    offered = matches(publishers);
    requested = matches(subscriptions);
    if ((all_discovered(offered) && all_discovered(requested)) || Clock::now() > deadline) break;
    std::this_thread::sleep_for(100ms);
  }

  for (const auto& pair : qos_pairs::kPairs) {
    SCOPED_TRACE(pair.name);
    const std::string topic = topic_of(pair);
    const DdsMatch& writer = offered[topic];
    const DdsMatch& reader = requested[topic];
    ASSERT_TRUE(writer.discovered() && reader.discovered()) << "DDS never saw the pair";
    EXPECT_EQ(writer.matched, reader.matched) << "one side matched, the other not";
    const auto it = topics.find(topic);
    ASSERT_NE(it, topics.end());
    ASSERT_EQ(it->second.publishers.size(), 1U);
    ASSERT_EQ(it->second.subscribers.size(), 1U);
    const QosVerdict verdict =
        qos_verdict(it->second.publishers[0].qos_profile, it->second.subscribers[0].qos_profile);
    const bool cyclone = reader.matched == 1;
    std::cout << pair.name << ": Cyclone " << (cyclone ? "matched" : "refused")
              << (reader.refused_by.empty() ? "" : " (" + reader.refused_by + ")") << ", ours "
              << match_text(verdict.match) << ", row " << match_text(pair.expected) << '\n';
    EXPECT_EQ(cyclone, verdict.match == QosMatch::Compatible)
        << "Cyclone " << (cyclone ? "matched" : "refused by " + reader.refused_by) << ", ours "
        << match_text(verdict.match);
    EXPECT_EQ(verdict.match, pair.expected);
    if (!cyclone) {
      EXPECT_TRUE(names_policy(verdict, reader.refused_by))
          << "Cyclone refused by " << reader.refused_by << ", which our verdict does not name";
      EXPECT_EQ(writer.refused_by, reader.refused_by);
    }
  }
}

}  // namespace
}  // namespace vellumor::dds_test
