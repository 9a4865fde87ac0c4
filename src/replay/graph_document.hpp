#pragma once
// The whole graph at one moment as one JSON document, every entry spelled as
// its added record spells it.

#include <cstdint>
#include <string>

#include "replay/graph_state.hpp"

namespace vellumor {

// Whether a document's topics list their publishers and subscribers with their QoS, or only their
// types (encode_json_topic_types): in a fleet, /rosout's and /parameter_events' endpoints alone are
// most of the graph's bytes.
enum class TopicEndpoints { kListed, kLeftOut };

// Appends {"ts":T,"nodes":[...],"topics":[...],"services":[...]} (no line
// feed). Entries come sorted by name (nodes by namespace, then name), so the
// same graph always reads the same.
void encode_graph_document(std::uint64_t ts, const GraphState& state, std::string& out,
                           TopicEndpoints endpoints = TopicEndpoints::kListed);

}  // namespace vellumor
