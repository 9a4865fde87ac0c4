/*
 * Runs the graph queries of AgentNode against scripted graphs and checks what they return,
 * including when the script injects a fault. Each test gives run_in_scripted_graph a JSON script
 * and a lambda. The lambda queries run.node() through the free functions below, which fold a
 * status and an output parameter into one Result, and some tests then read run.calls() to see
 * which library calls were made. That list has to be read after the query under test. The agent's
 * own node is in the graph too, so an expected listing can hold more than the script names.
 */
#include "ros/agent_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ros/scripted_graph.hpp"
#include "support/test_name.hpp"

namespace vellumor {
namespace {

using testing_support::agent_rosout_publisher;
using testing_support::run_in_scripted_graph;
using testing_support::ScriptedRun;

using Calls = std::vector<std::string>;
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
// What the queries return for a string with a NUL inside it, without asking the library.
constexpr std::int32_t kInvalidArgument = 11;

// Each query's result as a value, so that a test reads as one call and its outcome.
template <class Out, class Query>
Result<Out, RclError> collect(Query query) {
  // Lives only for this call. On failure it is dropped with whatever the query had put in it, so a
  // test sees either a complete value or an error, not both.
  Out out;
  if (auto done = query(out); !done) return Unexpected{done.error()};
  return out;
}

Result<std::vector<NodeEntry>, RclError> get_node_names_with_enclaves(const AgentNode& node) {
  return collect<std::vector<NodeEntry>>([&](auto& out) { return node.get_node_names_with_enclaves(out); });
}

// The parameter serves twice, as the name of the free function being defined and as the member
// called inside it, so a test's call reads like the member it exercises. The strings are passed on
// whole, which lets a NUL inside a name reach the member.
#define VELLUMOR_BY_NODE_QUERY(query)                                                            \
  Result<NamesAndTypes, RclError> query(const AgentNode& node, const std::string& name,          \
                                        const std::string& namespace_) {                         \
    return collect<NamesAndTypes>([&](auto& out) { return node.query(name, namespace_, out); }); \
  }
VELLUMOR_BY_NODE_QUERY(get_publisher_names_and_types_by_node)
VELLUMOR_BY_NODE_QUERY(get_subscriber_names_and_types_by_node)
VELLUMOR_BY_NODE_QUERY(get_client_names_and_types_by_node)
VELLUMOR_BY_NODE_QUERY(get_service_names_and_types_by_node)
#undef VELLUMOR_BY_NODE_QUERY

Result<NamesAndTypes, RclError> get_topic_names_and_types(const AgentNode& node) {
  return collect<NamesAndTypes>([&](auto& out) { return node.get_topic_names_and_types(out); });
}

Result<NamesAndTypes, RclError> get_service_names_and_types(const AgentNode& node) {
  return collect<NamesAndTypes>([&](auto& out) { return node.get_service_names_and_types(out); });
}

Result<std::vector<EndpointInfo>, RclError> get_publishers_info_by_topic(const AgentNode& node,
                                                                         const std::string& topic,
                                                                         bool no_mangle) {
  return collect<std::vector<EndpointInfo>>(
      [&](auto& out) { return node.get_publishers_info_by_topic(topic, no_mangle, out); });
}

Result<std::vector<EndpointInfo>, RclError> get_subscriptions_info_by_topic(const AgentNode& node,
                                                                            const std::string& topic,
                                                                            bool no_mangle) {
  return collect<std::vector<EndpointInfo>>(
      [&](auto& out) { return node.get_subscriptions_info_by_topic(topic, no_mangle, out); });
}

// Everything initialised is finalised, and only once the query has filled it: as many `fini` calls
// as `init` calls, all of them after `query`. The order of the other calls is the code's own.
::testing::AssertionResult all_finalised_after(const Calls& calls, const std::string& init,
                                               const std::string& query, const std::string& fini) {
  // The first call of the query splits the list in two: a release before this point is an error,
  // and those from here on are counted. If the query occurs twice, calls between the two count as
  // after it.
  const auto at = std::find(calls.begin(), calls.end(), query);
  if (at == calls.end()) return ::testing::AssertionFailure() << query << " was not called";
  // Counted over the whole list, not just up to the query, so an initialisation made later still
  // needs its own release.
  const auto initialised = std::count(calls.begin(), calls.end(), init);
  const auto finalised = std::count(at, calls.end(), fini);
  if (std::count(calls.begin(), at, fini) != 0) {
    return ::testing::AssertionFailure() << fini << " before " << query;
  }
  // Zero initialisations is a failure too; otherwise a misspelt call name would give 0 == 0 and
  // pass. With two arrays initialised and one finalised, the message reads "2 <init>, 1 <fini>".
  if (initialised == 0 || finalised != initialised) {
    return ::testing::AssertionFailure() << initialised << " " << init << ", " << finalised << " " << fini;
  }
  return ::testing::AssertionSuccess();
}

// Keeps the map's iteration order, so a test can check the order of the keys separately from the
// equality of the contents.
std::vector<std::string> names_of(const NamesAndTypes& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) names.push_back(entry.key);
  return names;
}

TEST(NodeListing, PairsTheArraysUpAndReleasesThemAfterwards) {
  run_in_scripted_graph(
      R"({
    "nodes": [{"name": "talker", "enclave": "/e"}, {"name": {"hex": "6e6fff"}, "namespace": "/ns"}]
  })",
      [](ScriptedRun& run) {
        auto entries = get_node_names_with_enclaves(run.node());
        ASSERT_TRUE(entries.has_value());
        // The bytes 6e 6f ff are "no" and a byte that can't occur in UTF-8, hence "no" + R. An
        // omitted namespace or enclave comes back as "/". The last entry is the agent's own node,
        // which the script doesn't mention.
        EXPECT_EQ(*entries,
                  (std::vector<NodeEntry>{
                      {"talker", "/", "/e"}, {"no" + R, "/ns", "/"}, {"tarnwick", "/_discovery", "/"}}));
        EXPECT_TRUE(all_finalised_after(run.calls(), "rcutils_get_zero_initialized_string_array",
                                        "rcl_get_node_names_with_enclaves", "rcutils_string_array_fini"));
      });
}

TEST(NodeListing, ArraysOfUnequalLengthGiveAsManyEntriesAsTheShortest) {
  run_in_scripted_graph(R"({
    "nodes": ["/a", "/b", "/c"],
    "faults": [{"call": "rcl_get_node_names_with_enclaves", "at": 1, "lengths": [4, 2, 3]}]
  })",
                        [](ScriptedRun& run) {
                          auto entries = get_node_names_with_enclaves(run.node());
                          ASSERT_TRUE(entries.has_value());
                          // Three scripted nodes and the agent's own make four, but the fault sets
                          // the array lengths to 4, 2 and 3. The shortest wins, so /a and /b
                          // remain; going on to a third entry would read past the end of one
                          // array.
                          EXPECT_EQ(*entries, (std::vector<NodeEntry>{{"a", "/", "/"}, {"b", "/", "/"}}));
                        });
}

TEST(NodeListing, FailureReturnsTheCode) {
  run_in_scripted_graph(
      R"({"faults": [{"call": "rcl_get_node_names_with_enclaves", "at": 1, "return": 10}]})",
      [](ScriptedRun& run) {
        // The fault makes the first listing call return 10, and that code has to arrive unchanged
        // rather than as an empty list.
        auto entries = get_node_names_with_enclaves(run.node());
        ASSERT_FALSE(entries.has_value());
        EXPECT_EQ(entries.error(), RclError{10});
      });
}

TEST(NamesAndTypesQuery, KeepsEveryTypeInOrderAndRepairsUtf8) {
  run_in_scripted_graph(
      R"({
    "nodes": [{"name": "n", "publishers": [["/two", ["a/msg/A", "b/msg/B"]], ["/none", []],
                                            [{"hex": "2f78c0"}, [{"hex": "742fe282"}]]]}]
  })",
      [](ScriptedRun& run) {
        auto found = get_publisher_names_and_types_by_node(run.node(), "n", "/");
        ASSERT_TRUE(found.has_value());
        NamesAndTypes expected;
        expected.insert_or_assign("/two", {"a/msg/A", "b/msg/B"});
        // A topic without types keeps its key with an empty list; dropping it would hide that the
        // publisher exists.
        expected.insert_or_assign("/none", {});
        // Both names end in broken UTF-8, and each break becomes a single R. In the topic, 2f 78
        // c0 is "/x" plus one invalid byte. In the type, 74 2f e2 82 is "t/" plus the first two
        // bytes of a three-byte sequence, which are replaced together, not one by one.
        expected.insert_or_assign("/x" + R, {"t/" + R});
        EXPECT_EQ(*found, expected);
        // Checked apart from the contents: the keys come out in the order the script lists them,
        // which is not alphabetical.
        EXPECT_EQ(names_of(*found), (std::vector<std::string>{"/two", "/none", "/x" + R}));
        EXPECT_TRUE(all_finalised_after(run.calls(), "rmw_get_zero_initialized_names_and_types",
                                        "rcl_get_publisher_names_and_types_by_node",
                                        "rmw_names_and_types_fini"));
      });
}

// One row of the table: the library call whose result is spoiled, and the pointer in that result
// which the script sets to null although the call succeeds.
struct NullCase {
  const char* call;
  const char* pointer;
};

class NamesAndTypesNullPointer : public testing::TestWithParam<NullCase> {};

TEST_P(NamesAndTypesNullPointer, GivesAnEmptyMap) {
  const NullCase& c = GetParam();
  // The script gives every one of the six queries something to find: a topic, a service, and a
  // node with all four kinds of endpoint. An empty result can therefore come only from the null
  // pointer, not from an empty graph.
  std::string script = std::string(R"({
    "topics": [{"name": "/t", "types": ["t/msg/T"]}],
    "nodes": [{"name": "n", "publishers": [["/t", ["t/msg/T"]]], "subscribers": [["/t", ["t/msg/T"]]],
               "services": [["/s", ["t/srv/S"]]], "clients": [["/s", ["t/srv/S"]]]}],
    "services": [["/s", ["t/srv/S"]]],
    "faults": [{"call": ")") +
                       c.call + R"(", "at": 1, "null": ")" + c.pointer + "\"}]}";
  run_in_scripted_graph(script, [](ScriptedRun& run) {
    const AgentNode& node = run.node();
    // All six queries run in each row, so the row also shows that a fault in one of them leaves
    // the other five with their data.
    std::vector<Result<NamesAndTypes, RclError>> results;
    results.push_back(get_publisher_names_and_types_by_node(node, "n", "/"));
    results.push_back(get_subscriber_names_and_types_by_node(node, "n", "/"));
    results.push_back(get_client_names_and_types_by_node(node, "n", "/"));
    results.push_back(get_service_names_and_types_by_node(node, "n", "/"));
    results.push_back(get_topic_names_and_types(node));
    results.push_back(get_service_names_and_types(node));
    std::size_t empty = 0;
    for (const auto& result : results) {
      // A null pointer beside a successful return code counts as nothing found, not as an error,
      // so even the query that was hit must hold a value.
      ASSERT_TRUE(result.has_value());
      empty += result->empty() ? 1 : 0;
    }
    EXPECT_EQ(empty, 1U);  // only the query the fault hit
  });
}

// Each query appears once, with one of the two pointers: three rows null the names and three the
// types. Because the calls differ from row to row, the generated test names are distinct, which
// googletest requires.
INSTANTIATE_TEST_SUITE_P(Table, NamesAndTypesNullPointer,
                         testing::Values(NullCase{"rcl_get_publisher_names_and_types_by_node", "names.data"},
                                         NullCase{"rcl_get_subscriber_names_and_types_by_node", "types"},
                                         NullCase{"rcl_get_client_names_and_types_by_node", "names.data"},
                                         NullCase{"rcl_get_service_names_and_types_by_node", "types"},
                                         NullCase{"rcl_get_topic_names_and_types", "types"},
                                         NullCase{"rcl_get_service_names_and_types", "names.data"}),
                         [](const testing::TestParamInfo<NullCase>& row) {
                           // googletest accepts only letters, digits and underscores in a
                           // parameter name, while this text has a space and sometimes a dot, so
                           // it goes through test_name first.
                           return testing_support::test_name(std::string(row.param.call) + " " +
                                                             row.param.pointer);
                         });

TEST(NamesAndTypesQuery, FailureReturnsTheCodeWithoutRelease) {
  run_in_scripted_graph(R"({
    "nodes": ["/n"],
    "faults": [{"call": "rcl_get_service_names_and_types_by_node", "at": 1, "return": 1}]
  })",
                        [](ScriptedRun& run) {
                          // The node exists in the script, so the error can only be the injected
                          // code 1 and not a failed lookup.
                          auto found = get_service_names_and_types_by_node(run.node(), "n", "/");
                          ASSERT_FALSE(found.has_value());
                          EXPECT_EQ(found.error(), RclError{1});
                          // A failed query leaves nothing to finalise.
                          const Calls calls = run.calls();
                          // The endpoint queries differ here: they finalise their array even when
                          // the query fails. Keep the two rules apart when changing the release
                          // code.
                          EXPECT_EQ(std::count(calls.begin(), calls.end(), "rmw_names_and_types_fini"), 0);
                        });
}

TEST(NamesAndTypesQuery, NodeNotInTheGraphFailsWith203) {
  run_in_scripted_graph(R"({"nodes": ["/n"]})", [](ScriptedRun& run) {
    // "/n" is in the graph and "gone" is not. A missing node is an error, so a caller can tell it
    // from a node that exists but has no clients, which would give an empty map.
    auto found = get_client_names_and_types_by_node(run.node(), "gone", "/");
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), RclError{kNodeNameNonExistent});
  });
}

TEST(GraphQueries, NulInANameFailsBeforeAnyCall) {
  run_in_scripted_graph(
      R"({"nodes": ["/n"], "topics": [{"name": "/t", "types": ["t/msg/T"]}]})", [](ScriptedRun& run) {
        const AgentNode& node = run.node();
        // The explicit lengths (3, 5 and 4) keep the NUL and the "x" after it; built from the bare
        // literals, the strings would stop at "n", "/ns" and "/t". The node "n" and the topic "/t"
        // do exist in the script, so a query that passed the text on as a C string would find them
        // and succeed, answering for a name nobody asked about.
        const std::string with_nul("n\0x", 3);
        const std::string namespace_with_nul("/ns\0x", 5);
        const std::string topic_with_nul("/t\0x", 4);
        // The four queries by node take turns at carrying the NUL in the name and in the
        // namespace, with the other argument valid, so that it alone can be the cause of the
        // error.
        EXPECT_EQ(get_publisher_names_and_types_by_node(node, with_nul, "/").error().code, kInvalidArgument);
        EXPECT_EQ(get_subscriber_names_and_types_by_node(node, "n", namespace_with_nul).error().code,
                  kInvalidArgument);
        EXPECT_EQ(get_client_names_and_types_by_node(node, with_nul, "/").error().code, kInvalidArgument);
        EXPECT_EQ(get_service_names_and_types_by_node(node, "n", namespace_with_nul).error().code,
                  kInvalidArgument);
        EXPECT_EQ(get_publishers_info_by_topic(node, topic_with_nul, false).error().code, kInvalidArgument);
        EXPECT_EQ(get_subscriptions_info_by_topic(node, topic_with_nul, false).error().code,
                  kInvalidArgument);
        // An empty list means the check comes before any recorded library call, initialisation
        // included, so there is nothing to release on this path.
        EXPECT_EQ(run.calls(), Calls{});
      });
}

TEST(EndpointQuery, ConvertsEveryEndpointAndReleasesTheArray) {
  run_in_scripted_graph(
      R"({
    "topics": [{"name": "/t", "types": ["t/msg/T"], "publishers": [
      {"node": {"hex": "6eff"}, "namespace": "/ns", "type": "t/msg/T",
       "qos": {"history": 2, "depth": 3, "reliability": 4, "durability": 4, "deadline": [0, 999999999],
               "lifespan": [0, 1000000000], "liveliness": 5, "lease": [4, 2500000000]}},
      {"node": "m", "type": {"hex": "74e0"},
       "qos": {"history": 9, "reliability": 3, "durability": -1, "liveliness": 4,
               "deadline": [18446744073709551615, 1000000000]}}]}]
  })",
      [](ScriptedRun& run) {
        auto found = get_publishers_info_by_topic(run.node(), "/t", false);
        ASSERT_TRUE(found.has_value());
        // Durations are normalised so that the nanoseconds stay below one second. 999999999 is the
        // largest value left alone, 1000000000 carries to {1, 0}, and a lease of [4, 2500000000]
        // carries two seconds to become {6, 500000000}.
        QosProfile first{
            QosHistory::KeepAll, 3,      QosReliability::BestAvailable, QosDurability::BestAvailable,
            {0, 999999999},      {1, 0}, QosLiveliness::BestAvailable,  {6, 500000000}};
        // Values without a counterpart, such as history 9 or durability -1, become Unknown instead
        // of failing the query. The deadline already has the largest possible seconds, so carrying
        // another would wrap to 0; it saturates at {18446744073709551615, 999999999} instead.
        // Fields the script omits show its defaults: depth 10, and durations of
        // 9223372036854775807 ns, the largest signed 64-bit count, split into seconds and
        // nanoseconds.
        QosProfile second{QosHistory::Unknown,
                          10,
                          QosReliability::Unknown,
                          QosDurability::Unknown,
                          {18446744073709551615ULL, 999999999},
                          {9223372036, 854775807},
                          QosLiveliness::Unknown,
                          {9223372036, 854775807}};
        // The repair of broken UTF-8 covers endpoints as well: the node name 6e ff turns into "n"
        // + R and the type 74 e0 into "t" + R. The second endpoint has no namespace in the script
        // and reports the root.
        EXPECT_EQ(*found, (std::vector<EndpointInfo>{{"n" + R, "/ns", "t/msg/T", first},
                                                     {"m", "/", "t" + R, second}}));
        EXPECT_TRUE(all_finalised_after(run.calls(), "rmw_get_zero_initialized_topic_endpoint_info_array",
                                        "rcl_get_publishers_info_by_topic",
                                        "rmw_topic_endpoint_info_array_fini"));
      });
}

TEST(EndpointQuery, NullInfoArrayGivesAnEmptyList) {
  run_in_scripted_graph(R"({
    "topics": [{"name": "/t", "types": ["t/msg/T"], "subscriptions": [{"node": "a"}, {"node": "b"}]}],
    "faults": [{"call": "rcl_get_subscriptions_info_by_topic", "at": 1, "null": "info_array"}]
  })",
                        [](ScriptedRun& run) {
                          // Two subscriptions are scripted, so the empty list comes from the null
                          // array pointer and not from a topic without subscribers.
                          auto found = get_subscriptions_info_by_topic(run.node(), "/t", false);
                          ASSERT_TRUE(found.has_value());
                          EXPECT_TRUE(found->empty());
                        });
}

TEST(EndpointQuery, UnknownTopicGivesAnEmptyList) {
  run_in_scripted_graph(R"({})", [](ScriptedRun& run) {
    // Unlike an unknown node, an unknown topic is no error: the query succeeds with nothing in it.
    auto found = get_subscriptions_info_by_topic(run.node(), "/nowhere", false);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
    // The script is empty, yet the agent's own node publishes on /rosout. Finding exactly that one
    // endpoint shows that the query works here and that the empty list above is a real answer.
    auto rosout = get_publishers_info_by_topic(run.node(), "/rosout", false);
    ASSERT_TRUE(rosout.has_value());
    EXPECT_EQ(*rosout, std::vector<EndpointInfo>{agent_rosout_publisher()});
  });
}

TEST(EndpointQuery, FailedQueryReleasesTheArrayThenReturnsItsCode) {
  run_in_scripted_graph(
      R"({"faults": [{"call": "rcl_get_publishers_info_by_topic", "at": 1, "return": 103}]})",
      [](ScriptedRun& run) {
        auto found = get_publishers_info_by_topic(run.node(), "/t", false);
        ASSERT_FALSE(found.has_value());
        // The query's own code is the one reported; the release that follows must not replace it.
        EXPECT_EQ(found.error(), RclError{103});
        // The array is initialised before the query, and its release is owed from then on, whether
        // or not the query succeeds.
        EXPECT_TRUE(all_finalised_after(run.calls(), "rmw_get_zero_initialized_topic_endpoint_info_array",
                                        "rcl_get_publishers_info_by_topic",
                                        "rmw_topic_endpoint_info_array_fini"));
      });
}

TEST(EndpointQuery, FailedReleaseFailsTheQuery) {
  run_in_scripted_graph(R"({
    "topics": [{"name": "/t", "types": ["t/msg/T"], "publishers": [{"node": "a"}]}],
    "faults": [{"call": "rmw_topic_endpoint_info_array_fini", "at": 1, "return": 1}]
  })",
                        [](ScriptedRun& run) {
                          // Here the query itself succeeds and only the release returns 1. The
                          // caller gets that error and no endpoints, so a successful result also
                          // means that the array was released.
                          auto found = get_publishers_info_by_topic(run.node(), "/t", false);
                          ASSERT_FALSE(found.has_value());
                          EXPECT_EQ(found.error(), RclError{1});
                        });
}

}  // namespace
}  // namespace vellumor
