/*
 * Checks when MemoryGiveBack says that memory should be given back, by feeding it the entry count
 * and changed flag of successive cycles and comparing its answers. A separate test checks how the
 * entries of a graph are counted.
 */
#include "cycle/memory_give_back.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vellumor {
namespace {

struct Cycle {
  std::size_t entries;
  bool changed;
};

struct GiveBackCase {
  const char* what;
  std::vector<Cycle> cycles;
  std::vector<bool> gave_back;  // after each cycle
};

TEST(MemoryGiveBack, OnceAfterTheGraphShrankAndSettled) {
  // In these cases the answer is true once, on the second unchanged cycle in a row after a shrink.
  // A change in between restarts the wait, as in 400 quiet, 0 changed, 0 quiet, 0 quiet. A shrink
  // still counts if the graph has regrown by then.
  const std::vector<GiveBackCase> cases = {
      {"growing, then quiet",
       {{10, true}, {900, true}, {900, false}, {900, false}},
       {false, false, false, false}},
      {"churning at one size, never quiet",
       {{500, true}, {400, true}, {500, true}, {300, true}, {500, true}},
       {false, false, false, false, false}},
      {"a peer left, then quiet",
       {{5010, true}, {10, true}, {10, false}, {10, false}, {10, false}, {10, false}},
       {false, false, false, true, false, false}},
      {"shrinking in steps, then quiet",
       {{800, true}, {400, true}, {400, false}, {0, true}, {0, false}, {0, false}},
       {false, false, false, false, false, true}},
      {"left, regrown before settling",
       {{6000, true}, {100, true}, {100, false}, {6000, true}, {6000, false}, {6000, false}},
       {false, false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    // A new object for each case, since it remembers earlier cycles.
    MemoryGiveBack give_back;
    std::vector<bool> gave_back;
    for (const Cycle& cycle : c.cycles)
      gave_back.push_back(give_back.after_cycle(cycle.entries, cycle.changed));
    EXPECT_EQ(gave_back, c.gave_back) << c.what;
  }
}

TEST(MemoryGiveBack, CountsNodesTopicsServicesAndTopicEndpoints) {
  GraphSnapshot graph;
  graph.nodes.insert_or_assign(NodeKey{"a", "/"}, NodeProperties{});
  TopicProperties topic;
  topic.publishers.resize(3);
  topic.subscribers.resize(2);
  graph.topics.insert_or_assign("/t", topic);
  graph.services.insert_or_assign("/s", ServiceProperties{});
  // One node, one topic, one service, and 3 publishers plus 2 subscribers.
  EXPECT_EQ(graph_entries(graph), 1u + 1u + 1u + 5u);
}

}  // namespace
}  // namespace vellumor
