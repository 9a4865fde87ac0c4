/*
 * Runs sample_graph against a FakeGraph and compares the snapshot, the warning lines and the
 * queries made. The first tests cover a graph whose queries succeed: contents, names without
 * exactly one type, and nodes listed twice. The table tests then inject one fault each, which
 * either drops a single node from the snapshot or ends the sampling with that error. The call log
 * shows which queries were skipped after a failure.
 */
#include "sample/sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample/fake_graph.hpp"
#include "sample/recording_sink.hpp"
#include "support/test_name.hpp"

namespace vellumor {
namespace {

using testing_support::FakeGraph;
using testing_support::RecordingSink;

// Takes the list by value so that the loop can move the strings out of it. Insertion order matters
// to the tests that expect warnings in a set order.
NamesAndTypes names_and_types(std::vector<std::pair<std::string, std::vector<std::string>>> entries) {
  NamesAndTypes map;
  for (auto& [name, types] : entries) map.insert_or_assign(std::move(name), std::move(types));
  return map;
}

NodeProperties node_with_enclave(std::string enclave) {
  NodeProperties properties;
  properties.enclave = std::move(enclave);
  return properties;
}

// The namespace is fixed to "/", which is why the endpoint of the listener in "/robot" is built by
// hand below.
EndpointInfo endpoint(std::string node, std::string type, QosProfile qos = {}) {
  return EndpointInfo{std::move(node), "/", std::move(type), qos};
}

bool called(const std::vector<std::string>& calls, std::string_view name) {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST(SampleGraph, BuildsTheSnapshotFromTheQueries) {
  FakeGraph graph;
  // "idle" gets no by_node entry, so its four queries come back empty. It must still appear in the
  // snapshot, with its enclave and nothing else.
  graph.nodes = {{"talker", "/", "/secure"}, {"listener", "/robot", "/"}, {"idle", "/", "/"}};
  graph.by_node[{"talker", "/"}] = {{"publishers", names_and_types({{"/chatter", {"std_msgs/msg/String"}}})},
                                    {"services", names_and_types({{"/talker/get", {"pkg/srv/Get"}}})}};
  graph.by_node[{"listener", "/robot"}] = {
      {"subscribers",
       names_and_types({{"/chatter", {"std_msgs/msg/String"}}, {"/scan", {"sensor_msgs/msg/LaserScan"}}})},
      {"clients", names_and_types({{"/talker/get", {"pkg/srv/Get"}}})}};
  graph.topics =
      names_and_types({{"/chatter", {"std_msgs/msg/String"}}, {"/scan", {"sensor_msgs/msg/LaserScan"}}});
  // The fields are set by position: history, depth, reliability, durability, deadline, lifespan,
  // liveliness, lease duration. Deadline, lifespan and lease differ from one another, so a mix-up
  // between them would fail the comparison.
  QosProfile talker_qos{QosHistory::KeepLast,
                        7,
                        QosReliability::BestEffort,
                        QosDurability::TransientLocal,
                        {1, 5},
                        {0, 0},
                        QosLiveliness::ManualByTopic,
                        {2, 999999999}};
  EndpointInfo subscriber{"listener", "/robot", "std_msgs/msg/String", {}};
  graph.publishers["/chatter"] = {endpoint("talker", "std_msgs/msg/String", talker_qos)};
  graph.subscriptions["/chatter"] = {subscriber};
  // The list for "/chatter" already holds its own copy with the String type. From here on the
  // variable describes the "/scan" endpoint, so the expected "/chatter" entry is read from
  // graph.subscriptions and not from this variable.
  subscriber.topic_type = "sensor_msgs/msg/LaserScan";
  graph.subscriptions["/scan"] = {subscriber};  // subscribers only
  // "/two" has two types on purpose: the graph-wide service list keeps them all, whereas the
  // per-node maps hold one type per name. The empty warning list at the end shows that this
  // listing gives no warning.
  graph.services = names_and_types({{"/talker/get", {"pkg/srv/Get"}}, {"/two", {"pkg/srv/A", "pkg/srv/B"}}});

  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_TRUE(snapshot.has_value()) << to_string(snapshot.error());

  GraphSnapshot expected;
  NodeProperties talker = node_with_enclave("/secure");
  talker.publishers.insert_or_assign("/chatter", "std_msgs/msg/String");
  talker.services.insert_or_assign("/talker/get", "pkg/srv/Get");
  NodeProperties listener = node_with_enclave("/");
  listener.subscribers.insert_or_assign("/chatter", "std_msgs/msg/String");
  listener.subscribers.insert_or_assign("/scan", "sensor_msgs/msg/LaserScan");
  listener.clients.insert_or_assign("/talker/get", "pkg/srv/Get");
  expected.nodes.insert_or_assign(NodeKey{"talker", "/"}, talker);
  expected.nodes.insert_or_assign(NodeKey{"listener", "/robot"}, listener);
  expected.nodes.insert_or_assign(NodeKey{"idle", "/"}, node_with_enclave("/"));
  expected.topics.insert_or_assign("/chatter",
                                   TopicProperties{{"std_msgs/msg/String"},
                                                   {endpoint("talker", "std_msgs/msg/String", talker_qos)},
                                                   {graph.subscriptions["/chatter"]}});
  expected.topics.insert_or_assign("/scan", TopicProperties{{"sensor_msgs/msg/LaserScan"}, {}, {subscriber}});
  expected.services.insert_or_assign("/talker/get", ServiceProperties{{"pkg/srv/Get"}});
  expected.services.insert_or_assign("/two", ServiceProperties{{"pkg/srv/A", "pkg/srv/B"}});

  EXPECT_EQ(*snapshot, expected);
  EXPECT_TRUE(warnings.lines.empty());
}

TEST(SampleGraph, WritesAWarningLinePerNameWithoutOneTypeInQueryOrder) {
  FakeGraph graph;
  graph.nodes = {{"first", "/", "/"}, {"second", "/", "/"}};
  // The queries are written here in the reverse of the expected warning order. The order must come
  // from the sampler, which asks for publishers, subscribers, clients and services of one node
  // before it moves to the next.
  graph.by_node[{"first", "/"}] = {
      {"services", names_and_types({{"/none", {}}})},
      {"clients", names_and_types({{"/c", {"a/srv/C", "b/srv/\"C\"\\"}}})},
      {"subscribers", names_and_types({{"/s", {"t/msg/\u00a0x", "t/msg/e\u0301\n"}}})},
      {"publishers", names_and_types({{"/p", {"x/msg/P", "y/msg/P"}}, {"/ok", {"x/msg/Ok"}}})}};
  graph.by_node[{"second", "/"}] = {{"publishers", names_and_types({{"/late", {}}})}};

  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(warnings.lines,
            (std::vector<std::string>{
                "publisher /p has multiple types: [\"x/msg/P\", \"y/msg/P\"]\n",
                "subscriber /s has multiple types: [\"t/msg/\\u{a0}x\", \"t/msg/e\\u{301}\\n\"]\n",
                "client /c has multiple types: [\"a/srv/C\", \"b/srv/\\\"C\\\"\\\\\"]\n",
                "service /none has multiple types: []\n",
                "publisher /late has multiple types: []\n",
            }));
  const NodeProperties* first = snapshot->nodes.find(NodeKey{"first", "/"});
  ASSERT_NE(first, nullptr);
  NameTypeMap only_ok;
  only_ok.insert_or_assign("/ok", "x/msg/Ok");
  // Names with no type or several are left out, but the node stays and keeps its other names: of
  // "/p" and "/ok" only "/ok" remains.
  EXPECT_EQ(first->publishers, only_ok);
  EXPECT_TRUE(first->subscribers.empty() && first->clients.empty() && first->services.empty());
}

TEST(SampleGraph, NodeListedTwiceKeepsTheLaterEntryAndNamespacesTellNodesApart) {
  FakeGraph graph;
  // Three entries give two nodes, since the key is name plus namespace. For "cam" in "/left" the
  // enclave "/second" replaces "/first".
  graph.nodes = {{"cam", "/left", "/first"}, {"cam", "/right", "/"}, {"cam", "/left", "/second"}};
  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_TRUE(snapshot.has_value());
  GraphSnapshot expected;
  expected.nodes.insert_or_assign(NodeKey{"cam", "/left"}, node_with_enclave("/second"));
  expected.nodes.insert_or_assign(NodeKey{"cam", "/right"}, node_with_enclave("/"));
  EXPECT_EQ(snapshot->nodes, expected.nodes);
}

// Any peer can announce names the by-node queries refuse (201, 202), and a
// node can leave between the listing and its queries (203).
struct LeftOutCase {
  const char* what;
  const char* query;
  std::int32_t code;
};

// Has no state of its own; it ties the test body to its table of cases.
class SampleGraphLeavesOut : public testing::TestWithParam<LeftOutCase> {};

TEST_P(SampleGraphLeavesOut, TheNodeWhoseQueryFails) {
  FakeGraph graph;
  graph.nodes = {{"odd", "/", "/"}, {"stays", "/", "/"}};
  // Nodes are queried in listing order, so call 1 of the by-node query belongs to "odd". The same
  // query for "stays" is call 2 and succeeds, which shows that sampling goes on after the node is
  // dropped.
  graph.fail(GetParam().query, 1, GetParam().code);
  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_TRUE(snapshot.has_value()) << to_string(snapshot.error());
  EXPECT_FALSE(snapshot->nodes.contains(NodeKey{"odd", "/"}));
  EXPECT_TRUE(snapshot->nodes.contains(NodeKey{"stays", "/"}));
  EXPECT_EQ(snapshot->nodes.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleGraphLeavesOut,
    testing::Values(LeftOutCase{"node left after the listing", "get_subscriber_names_and_types_by_node", 203},
                    LeftOutCase{"invalid node name", "get_publisher_names_and_types_by_node", 201},
                    LeftOutCase{"invalid namespace", "get_service_names_and_types_by_node", 202}),
    testing_support::NameFromWhat{});

struct FailureCase {
  const char* what;
  const char* query;
  int at;
  std::int32_t code;
  // Full query names that must be absent from the log, because they come later than the failing
  // query.
  std::vector<std::string> calls_never_made;
};

class SampleGraphFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SampleGraphFailure, ReturnsTheFirstErrorAndMakesNoFurtherQuery) {
  const FailureCase& c = GetParam();
  FakeGraph graph;
  // Two nodes and four topics leave work after the fault in the table's cases: a fault at the
  // second client query belongs to node "two", and one at the third publisher query to topic "/c",
  // with "/d" still to come.
  graph.nodes = {{"one", "/", "/"}, {"two", "/", "/"}};
  graph.topics =
      names_and_types({{"/a", {"t/msg/A"}}, {"/b", {"t/msg/B"}}, {"/c", {"t/msg/C"}}, {"/d", {"t/msg/D"}}});
  graph.services = names_and_types({{"/s", {"t/srv/S"}}});
  graph.fail(c.query, c.at, c.code);
  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_FALSE(snapshot.has_value());
  // The code must come through unchanged, without being replaced by a general sampling error.
  EXPECT_EQ(snapshot.error(), RclError{c.code});
  for (const std::string& call : c.calls_never_made) EXPECT_FALSE(called(graph.calls(), call)) << call;
}

// Together the rows pin the order of the stages: node listing, by-node queries, topic listing,
// endpoint queries, service listing. Code 10 from a by-node query ends the sampling, unlike 201,
// 202 and 203, which cost just the one node. The last row has nothing to check for because no
// query follows the service listing.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleGraphFailure,
    testing::Values(FailureCase{"node listing fails",
                                "get_node_names_with_enclaves",
                                1,
                                1,
                                {"get_publisher_names_and_types_by_node", "get_topic_names_and_types"}},
                    FailureCase{"by-node query fails with another code than 203",
                                "get_client_names_and_types_by_node",
                                2,
                                10,
                                {"get_topic_names_and_types"}},
                    FailureCase{"topic listing fails",
                                "get_topic_names_and_types",
                                1,
                                1,
                                {"get_publishers_info_by_topic", "get_subscriptions_info_by_topic",
                                 "get_service_names_and_types"}},
                    FailureCase{"endpoint query of the third topic fails",
                                "get_publishers_info_by_topic",
                                3,
                                1,
                                {"get_service_names_and_types"}},
                    FailureCase{"service listing fails", "get_service_names_and_types", 1, 2, {}}),
    testing_support::NameFromWhat{});

TEST(SampleGraph, EndpointQueryOfTheThirdTopicFailsAfterTwoTopicsWereQueried) {
  FakeGraph graph;
  graph.topics = names_and_types({{"/a", {"t/msg/A"}}, {"/b", {"t/msg/B"}}, {"/c", {"t/msg/C"}}});
  // The table above fails the publisher query of a third topic; here its subscription query fails
  // instead.
  graph.fail("get_subscriptions_info_by_topic", 3, 1);
  RecordingSink warnings;
  auto snapshot = sample_graph(graph, warnings);
  ASSERT_FALSE(snapshot.has_value());
  const std::vector<std::string>& calls = graph.calls();
  // Both counts are 3, not 2, because FakeGraph logs a call before it decides to fail it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "get_publishers_info_by_topic"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "get_subscriptions_info_by_topic"), 3);
}

}  // namespace
}  // namespace vellumor
