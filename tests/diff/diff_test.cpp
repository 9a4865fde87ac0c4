/*
 * Runs diff_snapshots over pairs of small graph snapshots and checks which events come out and in
 * which order. The cases are built with chained Graph calls, on top of helpers that fill in
 * whatever a case does not vary. The parameterised test first checks that the passes follow each
 * other in order, then compares the events pass by pass without regard to order, since the order
 * inside a pass is left open. A last test checks that the events stay usable once both snapshots
 * are destroyed.
 */
#include "diff/diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vellumor {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Inserts in the order given, so a case can fill the same map in two different orders. For a
// repeated name the later type wins.
NameTypeMap name_types(const Pairs& pairs) {
  NameTypeMap map;
  for (const auto& [name, type] : pairs) map.insert_or_assign(name, type);
  return map;
}

// Just the enclave and the publisher map can vary; the other three maps stay empty.
NodeProperties node(std::string enclave, const Pairs& publishers = {}) {
  return NodeProperties{std::move(enclave), name_types(publishers), {}, {}, {}};
}

// With the defaults left alone, two endpoints differ in node name alone. Passing depth or
// deadline_nanos changes a single QoS field, which lets a case show that even one nanosecond
// counts as a change.
EndpointInfo endpoint(std::string node_name, std::uint64_t depth = 10, std::uint32_t deadline_nanos = 0) {
  QosProfile qos{QosHistory::KeepLast,        depth,      QosReliability::Reliable, QosDurability::Volatile,
                 Duration{0, deadline_nanos}, Duration{}, QosLiveliness::Automatic, Duration{}};
  return EndpointInfo{std::move(node_name), "/", "std_msgs/msg/String", qos};
}

TopicProperties topic(std::vector<std::string> types, std::vector<EndpointInfo> publishers = {}) {
  return TopicProperties{std::move(types), std::move(publishers), {}};
}

// A snapshot in a few lines: .node(...).topic(...).service(...).
struct Graph {
  GraphSnapshot snapshot;
  // Nodes are keyed by name and namespace together: talker in "/" and talker in "/ns" are two
  // entries, while a second call with the same pair replaces the first. Returning *this lets the
  // calls chain.
  Graph& node(std::string name, std::string namespace_, NodeProperties properties) {
    snapshot.nodes.insert_or_assign(NodeKey{std::move(name), std::move(namespace_)}, std::move(properties));
    return *this;
  }
  Graph& topic(std::string name, TopicProperties properties) {
    snapshot.topics.insert_or_assign(std::move(name), std::move(properties));
    return *this;
  }
  Graph& service(std::string name, std::vector<std::string> types) {
    snapshot.services.insert_or_assign(std::move(name), ServiceProperties{std::move(types)});
    return *this;
  }
};

// Position of an event's pass: removed nodes, added nodes, removed topics, ...
int pass_of(const GraphEvent& event) {
  // Looked up by the event's variant index. An added kind sits one index before its removed kind,
  // and the table swaps the two so that removals come first: index 1 (node added) is pass 1, index
  // 2 (node removed) is pass 0. Index 0 gets -1 and so belongs to none of the six passes compared
  // below. If kEventKindCount grows, extend the table as well: an entry left out would be zero and
  // count as pass 0.
  static constexpr int kPass[kEventKindCount] = {-1, 1, 0, 3, 2, 5, 4};
  return kPass[event.index()];
}

struct DiffCase {
  const char* name;
  Graph previous;
  Graph current;
  std::vector<GraphEvent> expected;  // in pass order; any order within a pass
};

const TopicProperties kChatter = topic({"std_msgs/msg/String"}, {endpoint("talker")});
const Pairs kTalkerPublishes = {{"/chatter", "std_msgs/msg/String"}, {"/rosout", "rcl_interfaces/msg/Log"}};

// A changed entry is expected as a single added event carrying the new properties, with no removed
// event before it; a removed event means that the key is gone. Moving talker from /a to /b changes
// the key, so it gives both. Map contents compare regardless of insertion order, but endpoint
// lists compare in sequence: a, b turning into b, a is reported as a change.
std::vector<DiffCase> diff_cases() {
  return {
      {"both empty", Graph{}, Graph{}, {}},
      {"first sample reports everything as added",
       Graph{},
       Graph{}
           .node("talker", "/", node("/"))
           .node("listener", "/", node("/"))
           .topic("/chatter", kChatter)
           .topic("/rosout", topic({"rcl_interfaces/msg/Log"}))
           .topic("/parameter_events", topic({"rcl_interfaces/msg/ParameterEvent"}))
           .service("/talker/list_parameters", {"rcl_interfaces/srv/ListParameters"}),
       {NodeAdded{"talker", "/", node("/")}, NodeAdded{"listener", "/", node("/")},
        TopicAdded{"/chatter", kChatter}, TopicAdded{"/rosout", topic({"rcl_interfaces/msg/Log"})},
        TopicAdded{"/parameter_events", topic({"rcl_interfaces/msg/ParameterEvent"})},
        ServiceAdded{"/talker/list_parameters", {{"rcl_interfaces/srv/ListParameters"}}}}},
      {"empty current sample reports everything as removed",
       Graph{}.node("talker", "/", node("/")).topic("/chatter", kChatter).service("/s", {"T"}),
       Graph{},
       {NodeRemoved{"talker", "/"}, TopicRemoved{"/chatter"}, ServiceRemoved{"/s"}}},
      {"equal samples",
       Graph{}
           .node("talker", "/", node("/", kTalkerPublishes))
           .topic("/chatter", kChatter)
           .service("/s", {"T"}),
       Graph{}
           .node("talker", "/", node("/", kTalkerPublishes))
           .topic("/chatter", kChatter)
           .service("/s", {"T"}),
       {}},
      {"node starts publishing on a new topic",
       Graph{}.node("talker", "/", node("/")),
       Graph{}
           .node("talker", "/", node("/", {{"/chatter", "std_msgs/msg/String"}}))
           .topic("/chatter", kChatter),
       {NodeAdded{"talker", "/", node("/", {{"/chatter", "std_msgs/msg/String"}})},
        TopicAdded{"/chatter", kChatter}}},
      {"enclave changes",
       Graph{}.node("talker", "/", node("/")),
       Graph{}.node("talker", "/", node("/secure")),
       {NodeAdded{"talker", "/", node("/secure")}}},
      {"publisher map filled in another order",
       Graph{}.node("talker", "/", node("/", kTalkerPublishes)),
       Graph{}.node("talker", "/", node("/", Pairs(kTalkerPublishes.rbegin(), kTalkerPublishes.rend()))),
       {}},
      {"publisher type changes",
       Graph{}.node("talker", "/", node("/", {{"/chatter", "A"}})),
       Graph{}.node("talker", "/", node("/", {{"/chatter", "B"}})),
       {NodeAdded{"talker", "/", node("/", {{"/chatter", "B"}})}}},
      {"endpoints listed in another order",
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("a"), endpoint("b")})),
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("b"), endpoint("a")})),
       {TopicAdded{"/chatter", topic({"T"}, {endpoint("b"), endpoint("a")})}}},
      {"endpoint depth changes",
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("a", 10)})),
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("a", 11)})),
       {TopicAdded{"/chatter", topic({"T"}, {endpoint("a", 11)})}}},
      {"endpoint deadline nanoseconds change",
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("a", 10, 0)})),
       Graph{}.topic("/chatter", topic({"T"}, {endpoint("a", 10, 1)})),
       {TopicAdded{"/chatter", topic({"T"}, {endpoint("a", 10, 1)})}}},
      {"topic gains a second type",
       Graph{}.topic("/chatter", topic({"A"})),
       Graph{}.topic("/chatter", topic({"A", "B"})),
       {TopicAdded{"/chatter", topic({"A", "B"})}}},
      {"node moves to another namespace",
       Graph{}.node("talker", "/a", node("/")),
       Graph{}.node("talker", "/b", node("/")),
       {NodeRemoved{"talker", "/a"}, NodeAdded{"talker", "/b", node("/")}}},
      {"node of the same name in another namespace is another node",
       Graph{}.node("talker", "/", node("/")),
       Graph{}.node("talker", "/", node("/")).node("talker", "/ns", node("/")),
       {NodeAdded{"talker", "/ns", node("/")}}},
      {"node leaves; its topic loses the endpoint; the service stays",
       Graph{}
           .node("talker", "/", node("/", {{"/chatter", "std_msgs/msg/String"}}))
           .topic("/chatter", kChatter)
           .service("/s", {"T"}),
       Graph{}.topic("/chatter", topic({"std_msgs/msg/String"})).service("/s", {"T"}),
       {NodeRemoved{"talker", "/"}, TopicAdded{"/chatter", topic({"std_msgs/msg/String"})}}},
      {"service types change and another service goes",
       Graph{}.service("/a", {"A"}).service("/b", {"B"}),
       Graph{}.service("/a", {"A2"}),
       {ServiceRemoved{"/b"}, ServiceAdded{"/a", {{"A2"}}}}},
      {"all six passes, in their order",
       Graph{}
           .service("/gone", {"T"})
           .topic("/gone", topic({"T"}))
           .node("gone", "/", node("/"))
           .service("/changed", {"A"}),
       Graph{}
           .service("/changed", {"B"})
           .service("/new", {"T"})
           .topic("/new", topic({"T"}))
           .node("new", "/", node("/")),
       {NodeRemoved{"gone", "/"}, NodeAdded{"new", "/", node("/")}, TopicRemoved{"/gone"},
        TopicAdded{"/new", topic({"T"})}, ServiceRemoved{"/gone"}, ServiceAdded{"/changed", {{"B"}}},
        ServiceAdded{"/new", {{"T"}}}}},
  };
}

class DiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTest, EventsInPassOrder) {
  const DiffCase& c = GetParam();
  std::vector<GraphEvent> events = diff_snapshots(c.previous.snapshot, c.current.snapshot);

  // Neighbours of the same pass are accepted, because is_sorted objects only when a later element
  // compares less than the one before it.
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) {
    return pass_of(a) < pass_of(b);
  })) << "events out of pass order";
  // Stops on a count mismatch. With equal totals, an event outside passes 0 to 5 would also leave
  // an expected event unmatched in the loop below.
  ASSERT_EQ(events.size(), c.expected.size());
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<GraphEvent> got, want;
    std::copy_if(events.begin(), events.end(), std::back_inserter(got),
                 [pass](const auto& e) { return pass_of(e) == pass; });
    std::copy_if(c.expected.begin(), c.expected.end(), std::back_inserter(want),
                 [pass](const auto& e) { return pass_of(e) == pass; });
    // Given both end iterators, is_permutation returns false for different lengths, and a repeated
    // event must occur equally often on both sides.
    EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), want.begin(), want.end())) << "pass " << pass;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffTest, ::testing::ValuesIn(diff_cases()), [](const auto& row) {
  std::string name = row.param.name;
  // GoogleTest accepts only letters, digits and underscores here, so "both empty" becomes
  // both_empty. Names must stay unique after this step: two cases that differ only in punctuation
  // would collide. The cast matters because isalnum is undefined for negative char values.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

TEST(DiffSnapshots, EventsOutliveBothSnapshots) {
  std::vector<GraphEvent> events;
  {
    // node() returns a reference to the temporary Graph, so the snapshot is copied out before that
    // temporary dies at the end of the statement.
    GraphSnapshot previous = Graph{}.node("gone", "/", node("/")).snapshot;
    GraphSnapshot current = Graph{}.topic("/chatter", kChatter).snapshot;
    events = diff_snapshots(previous, current);
  }
  // Both snapshots are destroyed by now. Events that merely pointed into them would be read after
  // their strings were freed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], GraphEvent(NodeRemoved{"gone", "/"}));
  EXPECT_EQ(events[1], GraphEvent(TopicAdded{"/chatter", kChatter}));
}

}  // namespace
}  // namespace vellumor
