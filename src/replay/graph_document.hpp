#pragma once
// The whole graph at one moment as one JSON document, every entry spelled as
// its added record spells it.

#include <cstdint>
#include <string>

#include "replay/graph_state.hpp"

namespace vellumor {

// Appends {"ts":T,"nodes":[...],"topics":[...],"services":[...]} (no line
// feed). Entries come sorted by name (nodes by namespace, then name), so the
// same graph always reads the same.
void encode_graph_document(std::uint64_t ts, const GraphState& state, std::string& out);

}  // namespace vellumor
