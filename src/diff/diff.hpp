#pragma once
// What changed between two samples of the graph, as events.

#include <vector>

#include "diff/event.hpp"
#include "model/model.hpp"

namespace vellumor {

// Removed nodes, added or changed nodes, then the same for topics and for
// services; the order within one of these six passes is the maps' order.
// A changed entry is reported as added, with its complete new value.
// Unchanged entries cost one lookup and a comparison, and allocate nothing.
[[nodiscard]] std::vector<GraphEvent> diff_snapshots(const GraphSnapshot& previous,
                                                     const GraphSnapshot& current);

}  // namespace vellumor
