/*
 * Counts a graph's entries and decides when to call malloc_trim: a drop in the count arms it,
 * enough unchanged cycles in a row fire it.
 */
#include "cycle/memory_give_back.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vellumor {

std::size_t graph_entries(const GraphSnapshot& graph) {
  std::size_t entries = graph.nodes.size() + graph.topics.size() + graph.services.size();
  for (const auto& [name, topic] : graph.topics)
    entries += topic.publishers.size() + topic.subscribers.size();
  return entries;
}

bool MemoryGiveBack::after_cycle(std::size_t entries, bool changed) {
  // Stays set until the trim, even if the graph grows back in the meantime.
  if (entries < last_entries_) shrunk_ = true;
  last_entries_ = entries;
  quiet_cycles_ = changed ? 0 : quiet_cycles_ + 1;
  if (!shrunk_ || quiet_cycles_ < kQuietCycles) return false;
  shrunk_ = false;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return true;
}

}  // namespace vellumor
