/*
 * Runs sample_graph against scripted graphs and checks the snapshot, the warnings and the queries
 * made on the way. Each test passes a JSON script and a callback to run_in_scripted_graph; the
 * callback samples through run.node() and compares the result with a snapshot built by hand or
 * with single entries. A script can also make a chosen call fail: "call" names it, "at" says which
 * call of that name, and "return" gives the code. The sampling agent's own node is part of the
 * graph, so complete expected node sets include it.
 */
#include "graph/sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/recording_sink.hpp"
#include "graph/scripted_graph.hpp"
#include "graph/test_name.hpp"

namespace vellumor {
namespace {

using testing_support::add_agent_node;
using testing_support::node_with_enclave;
using testing_support::RecordingSink;
using testing_support::run_in_scripted_graph;
using testing_support::ScriptedRun;
using testing_support::stderr_of;

EndpointInfo endpoint(std::string node, std::string type, QosProfile qos = {}) {
  return EndpointInfo{std::move(node), "/", std::move(type), qos};
}

// Looks for an exact match, so a misspelt call name is simply never found.
bool called(const std::vector<std::string>& calls, std::string_view name) {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST(SampleGraph, ReturnsTheScriptedGraphExactly) {
  run_in_scripted_graph(
      R"({
    "topics": [
      {"name": "/chatter", "types": ["std_msgs/msg/String"],
       "publishers": [{"node": "talker", "qos": {"history": 1, "depth": 7, "reliability": 2, "durability": 1,
                                                 "deadline": [1, 5], "lifespan": [0, 0], "liveliness": 3,
                                                 "lease": [2, 999999999]}}],
       "subscriptions": [{"node": "listener", "namespace": "/robot"}]},
      {"name": "/scan", "types": ["sensor_msgs/msg/LaserScan"],
       "subscriptions": [{"node": "listener", "namespace": "/robot"}]}
    ],
    "nodes": [
      {"name": "talker", "enclave": "/secure", "services": [["/talker/get", ["pkg/srv/Get"]]]},
      {"name": "listener", "namespace": "/robot", "clients": [["/talker/get", ["pkg/srv/Get"]]]},
      "/idle"
    ],
    "services": [["/talker/get", ["pkg/srv/Get"]], ["/two", ["pkg/srv/A", "pkg/srv/B"]]]
  })",
      [](ScriptedRun& run) {
        RecordingSink warnings;
        auto snapshot = sample_graph(run.node(), warnings);
        // An ASSERT inside the callback returns from the callback only, which is enough to keep
        // the dereference below from touching a failed result.
        ASSERT_TRUE(snapshot.has_value()) << to_string(snapshot.error());

        GraphSnapshot expected;
        // The by-node name lists follow from the topics in the script: talker gets /chatter as a
        // publisher although its own entry doesn't mention it.
        NodeProperties talker = node_with_enclave("/secure");
        talker.publishers.insert_or_assign("/chatter", "std_msgs/msg/String");
        talker.services.insert_or_assign("/talker/get", "pkg/srv/Get");
        NodeProperties listener = node_with_enclave("/");
        listener.subscribers.insert_or_assign("/chatter", "std_msgs/msg/String");
        listener.subscribers.insert_or_assign("/scan", "sensor_msgs/msg/LaserScan");
        listener.clients.insert_or_assign("/talker/get", "pkg/srv/Get");
        expected.nodes.insert_or_assign(NodeKey{"talker", "/"}, talker);
        expected.nodes.insert_or_assign(NodeKey{"listener", "/robot"}, listener);
        // The short form "/idle" in the script stands for the name idle in namespace / with
        // enclave /.
        expected.nodes.insert_or_assign(NodeKey{"idle", "/"}, node_with_enclave("/"));

        // The script gives policies as numbers that need mapping, not a cast: reliability 2 is
        // BestEffort here, although BestEffort is the first QosReliability enumerator.
        QosProfile talker_qos{QosHistory::KeepLast,
                              7,
                              QosReliability::BestEffort,
                              QosDurability::TransientLocal,
                              {1, 5},
                              {0, 0},
                              QosLiveliness::ManualByTopic,
                              {2, 999999999}};
        // What the script yields for an endpoint without a "qos" entry. Its durations are the
        // largest signed 64-bit count of nanoseconds, 9223372036854775807, split into 9223372036
        // seconds and 854775807 nanoseconds.
        QosProfile default_qos{QosHistory::KeepLast,     10,
                               QosReliability::Reliable, QosDurability::Volatile,
                               {9223372036, 854775807},  {9223372036, 854775807},
                               QosLiveliness::Automatic, {9223372036, 854775807}};
        // The topic type is left empty and set before each use. The braces below copy the
        // endpoint, so changing it for /scan does not alter the one stored under /chatter.
        EndpointInfo subscriber{"listener", "/robot", "", default_qos};
        subscriber.topic_type = "std_msgs/msg/String";
        expected.topics.insert_or_assign(
            "/chatter", TopicProperties{{"std_msgs/msg/String"},
                                        {endpoint("talker", "std_msgs/msg/String", talker_qos)},
                                        {subscriber}});
        subscriber.topic_type = "sensor_msgs/msg/LaserScan";
        expected.topics.insert_or_assign("/scan",
                                         TopicProperties{{"sensor_msgs/msg/LaserScan"}, {}, {subscriber}});
        expected.services.insert_or_assign("/talker/get", ServiceProperties{{"pkg/srv/Get"}});
        // In the graph-wide service list a name may have two types and keeps both, without a
        // warning. Only the per-node lists insist on one type.
        expected.services.insert_or_assign("/two", ServiceProperties{{"pkg/srv/A", "pkg/srv/B"}});
        add_agent_node(expected);

        EXPECT_EQ(*snapshot, expected);
        EXPECT_TRUE(warnings.lines.empty());
      });
}

TEST(SampleGraph, WritesAWarningLinePerNameWithoutOneTypeInQueryOrder) {
  run_in_scripted_graph(
      R"({
    "nodes": [
      {"name": "first",
       "services": [["/none", []]],
       "clients": [["/c", ["a/srv/C", "b/srv/\"C\"\\"]]],
       "subscribers": [["/s", ["t/msg/\u00a0x", "t/msg/e\u0301\n"]]],
       "publishers": [["/p", ["x/msg/P", "y/msg/P"]], ["/ok", ["x/msg/Ok"]]]},
      {"name": "second", "publishers": [["/late", []]]}
    ]
  })",
      [](ScriptedRun& run) {
        // The result starts out as an error because it has to exist before the lambda can assign
        // it; if the assignment didn't happen, the check below would fail.
        Result<GraphSnapshot, RclError> snapshot = Unexpected{RclError{}};
        // This call passes no sink, so the warnings go to standard error, where stderr_of collects
        // them.
        std::string written = stderr_of([&] { snapshot = sample_graph(run.node()); });
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(written,
                  "publisher /p has multiple types: [\"x/msg/P\", \"y/msg/P\"]\n"
                  "subscriber /s has multiple types: [\"t/msg/\\u{a0}x\", \"t/msg/e\\u{301}\\n\"]\n"
                  "client /c has multiple types: [\"a/srv/C\", \"b/srv/\\\"C\\\"\\\\\"]\n"
                  "service /none has multiple types: []\n"
                  "publisher /late has multiple types: []\n");
        const NodeProperties* first = snapshot->nodes.find(NodeKey{"first", "/"});
        ASSERT_NE(first, nullptr);
        NameTypeMap only_ok;
        // Only /ok has exactly one type. Names with none or several are warned about and dropped,
        // while the node itself stays in the snapshot.
        only_ok.insert_or_assign("/ok", "x/msg/Ok");
        EXPECT_EQ(first->publishers, only_ok);
        EXPECT_TRUE(first->subscribers.empty() && first->clients.empty() && first->services.empty());
      });
}

TEST(SampleGraph, NodeListedTwiceKeepsTheLaterEntryAndNamespacesTellNodesApart) {
  run_in_scripted_graph(
      R"({
    "nodes": [
      {"name": "cam", "namespace": "/left", "enclave": "/first"},
      {"name": "cam", "namespace": "/right"},
      {"name": "cam", "namespace": "/left", "enclave": "/second"}
    ]
  })",
      [](ScriptedRun& run) {
        RecordingSink warnings;
        auto snapshot = sample_graph(run.node(), warnings);
        ASSERT_TRUE(snapshot.has_value());
        GraphSnapshot expected;
        // The entry for /left holds the enclave of its second listing; /right has the same node
        // name but is a node of its own.
        expected.nodes.insert_or_assign(NodeKey{"cam", "/left"}, node_with_enclave("/second"));
        expected.nodes.insert_or_assign(NodeKey{"cam", "/right"}, node_with_enclave("/"));
        add_agent_node(expected);
        EXPECT_EQ(snapshot->nodes, expected.nodes);
      });
}

TEST(SampleGraph, TopicWithSubscribersOnlyHasNoPublishers) {
  run_in_scripted_graph(R"({
    "topics": [{"name": "/cmd", "types": ["geometry_msgs/msg/Twist"],
                "subscriptions": [{"node": "base"}, {"node": "logger"}]}],
    "nodes": ["/base", "/logger"]
  })",
                        [](ScriptedRun& run) {
                          RecordingSink warnings;
                          auto snapshot = sample_graph(run.node(), warnings);
                          ASSERT_TRUE(snapshot.has_value());
                          const TopicProperties* cmd = snapshot->topics.find("/cmd");
                          ASSERT_NE(cmd, nullptr);
                          EXPECT_TRUE(cmd->publishers.empty());
                          // The size is asserted first because the next two checks index the list.
                          ASSERT_EQ(cmd->subscribers.size(), 2U);
                          EXPECT_EQ(cmd->subscribers[0].node_name, "base");
                          EXPECT_EQ(cmd->subscribers[1].node_name, "logger");
                        });
}

// The fault hits the first subscriber query, after the publisher query of the same node has
// succeeded. Code 203 drops that one node, with whatever was already gathered for it, and sampling
// goes on.
TEST(SampleGraph, NodeThatLeftAfterTheListingIsLeftOut) {
  // The second by-node query of the first node finds it gone.
  run_in_scripted_graph(R"({
    "nodes": ["/gone", "/stays"],
    "faults": [{"call": "rcl_get_subscriber_names_and_types_by_node", "at": 1, "return": 203}]
  })",
                        [](ScriptedRun& run) {
                          RecordingSink warnings;
                          auto snapshot = sample_graph(run.node(), warnings);
                          ASSERT_TRUE(snapshot.has_value()) << to_string(snapshot.error());
                          EXPECT_FALSE(snapshot->nodes.contains(NodeKey{"gone", "/"}));
                          EXPECT_TRUE(snapshot->nodes.contains(NodeKey{"stays", "/"}));
                          // The agent's own node is expected even though the script doesn't list
                          // it.
                          EXPECT_TRUE(snapshot->nodes.contains(NodeKey{"tarnwick", "/_discovery"}));
                        });
}

TEST(SampleGraph, NodeWhoseNamesCannotBeQueriedIsLeftOut) {
  // Any peer can announce such names; by-node queries refuse them (201, 202).
  run_in_scripted_graph(R"({
    "nodes": [{"name": "caf\u00e9"}, {"name": "ok", "namespace": "/bad-ns"}, "/stays"]
  })",
                        [](ScriptedRun& run) {
                          RecordingSink warnings;
                          auto snapshot = sample_graph(run.node(), warnings);
                          ASSERT_TRUE(snapshot.has_value()) << to_string(snapshot.error());
                          EXPECT_FALSE(snapshot->nodes.contains(NodeKey{"caf\xc3\xa9", "/"}));
                          EXPECT_FALSE(snapshot->nodes.contains(NodeKey{"ok", "/bad-ns"}));
                          EXPECT_TRUE(snapshot->nodes.contains(NodeKey{"stays", "/"}));
                          EXPECT_EQ(snapshot->nodes.size(), 2U);  // and the agent's own node
                        });
}

// One failing call and its consequences: fault is a JSON object placed in the script, code is the
// error that must come back, and calls_never_made lists the queries that would show sampling went
// on after the failure.
struct FailureCase {
  const char* what;
  const char* fault;
  std::int32_t code;
  std::vector<std::string> calls_never_made;
};

class SampleGraphFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SampleGraphFailure, ReturnsTheFirstErrorAndMakesNoFurtherQuery) {
  const FailureCase& c = GetParam();
  // Four topics leave one more to query after a failure on the third, and two nodes let a by-node
  // call fail on the second.
  std::string script = std::string(R"({
    "topics": [{"name": "/a", "types": ["t/msg/A"]}, {"name": "/b", "types": ["t/msg/B"]},
               {"name": "/c", "types": ["t/msg/C"]}, {"name": "/d", "types": ["t/msg/D"]}],
    "nodes": ["/one", "/two"],
    "services": [["/s", ["t/srv/S"]]],
    "faults": [)") + c.fault +
                       "]}";
  run_in_scripted_graph(script, [&c](ScriptedRun& run) {
    RecordingSink warnings;
    auto snapshot = sample_graph(run.node(), warnings);
    ASSERT_FALSE(snapshot.has_value()) << c.what;
    // The code has to reach the caller unchanged.
    EXPECT_EQ(snapshot.error(), RclError{c.code}) << c.what;
    std::vector<std::string> calls = run.calls();
    // Names are compared exactly, so a typo in calls_never_made would make this check pass without
    // testing anything. Copy the spelling from the calls the sampler makes.
    for (const std::string& call : c.calls_never_made)
      EXPECT_FALSE(called(calls, call)) << c.what << ": " << call;
  });
}

// The rows follow the order of sampling: node listing, by-node queries, topic listing, endpoint
// queries, service listing. Each row therefore names calls from later stages, and the last has
// none left to name. The what texts contain spaces, which GoogleTest does not accept in test
// names, so NameFromWhat supplies the names.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleGraphFailure,
    testing::Values(
        FailureCase{"node listing fails",
                    R"({"call": "rcl_get_node_names_with_enclaves", "at": 1, "return": 1})",
                    1,
                    {"rcl_get_publisher_names_and_types_by_node", "rcl_get_topic_names_and_types"}},
        FailureCase{"by-node query fails with another code than 203",
                    R"({"call": "rcl_get_client_names_and_types_by_node", "at": 2, "return": 10})",
                    10,
                    {"rcl_get_topic_names_and_types"}},
        FailureCase{"topic listing fails",
                    R"({"call": "rcl_get_topic_names_and_types", "at": 1, "return": 1})",
                    1,
                    {"rcl_get_publishers_info_by_topic", "rcl_get_subscriptions_info_by_topic",
                     "rcl_get_service_names_and_types"}},
        FailureCase{"endpoint query of the third topic fails",
                    R"({"call": "rcl_get_publishers_info_by_topic", "at": 3, "return": 1})",
                    1,
                    {"rcl_get_service_names_and_types"}},
        FailureCase{"service listing fails",
                    R"({"call": "rcl_get_service_names_and_types", "at": 1, "return": 2})",
                    2,
                    {}}),
    testing_support::NameFromWhat{});

// The table can only say that a call was never made; this test counts the calls made before the
// failure.
TEST(SampleGraph, EndpointQueryOfTheThirdTopicFailsAfterTwoTopicsWereQueried) {
  run_in_scripted_graph(
      R"({
    "topics": [{"name": "/a", "types": ["t/msg/A"]}, {"name": "/b", "types": ["t/msg/B"]},
               {"name": "/c", "types": ["t/msg/C"]}],
    "faults": [{"call": "rcl_get_subscriptions_info_by_topic", "at": 3, "return": 1}]
  })",
      [](ScriptedRun& run) {
        RecordingSink warnings;
        auto snapshot = sample_graph(run.node(), warnings);
        ASSERT_FALSE(snapshot.has_value());
        std::vector<std::string> calls = run.calls();
        // The first two topics give two calls of each kind. The third topic's publisher query
        // still succeeds and its subscription query is the one that fails, so both counts are 3.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "rcl_get_publishers_info_by_topic"), 3);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "rcl_get_subscriptions_info_by_topic"), 3);
      });
}

}  // namespace
}  // namespace vellumor
