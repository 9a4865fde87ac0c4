#pragma once
// Freed memory handed back to the system once the graph has shrunk and settled.

#include <cstddef>

#include "model/model.hpp"

namespace vellumor {

// Nodes, topics, services and topic endpoints: what the agent's memory grows with.
std::size_t graph_entries(const GraphSnapshot& graph);

// When a graph shrinks, the blocks freed for it (ours and the DDS threads')
// stay spread over the allocator's arenas, and glibc keeps them unless asked.
// Asking walks and unmaps the whole heap: far too dear for every cycle of a
// churning graph, which reuses those blocks anyway. So it is asked once after
// the graph has shrunk and then stayed unchanged for a few cycles, by which
// time the DDS threads have freed what they held for the peers that left.
class MemoryGiveBack {
 public:
  static constexpr int kQuietCycles = 2;

  // True when it gave memory back after this cycle.
  bool after_cycle(std::size_t entries, bool changed);

 private:
  std::size_t last_entries_ = 0;
  int quiet_cycles_ = 0;
  bool shrunk_ = false;
};

}  // namespace vellumor
