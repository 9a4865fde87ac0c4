/*
 * Builds the document by appending to the caller's string, one array after another. For each map
 * the entries are first put in order as pointers, then the JSON encoder writes them one by one
 * while separator() places the commas. The state must not change during the call, since the
 * pointers lead into its maps.
 */
#include "replay/graph_document.hpp"

#include <algorithm>
#include <vector>

#include "encode/json.hpp"

namespace vellumor {
namespace {

// Sorts pointers, so no key or properties are copied. Keys in a map are unique, which leaves no
// ties whose order std::sort could vary.
template <class Map>
std::vector<const typename Map::value_type*> sorted(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return entries;
}

// The namespace decides before the name: node b in /a comes before node a in /b.
std::vector<const GraphState::NodeMap::value_type*> sorted_nodes(const GraphState& state) {
  std::vector<const GraphState::NodeMap::value_type*> entries;
  entries.reserve(state.nodes.size());
  for (const auto& entry : state.nodes) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
    return std::tie(a->first.namespace_, a->first.name) < std::tie(b->first.namespace_, b->first.name);
  });
  return entries;
}

void separator(std::string& out, bool& first) {
  if (!first) out += ',';
  first = false;
}

}  // namespace

void encode_graph_document(std::uint64_t ts, const GraphState& state, std::string& out,
                           TopicEndpoints endpoints) {
  out += "{\"ts\":";
  out += std::to_string(ts);
  out += ",\"nodes\":[";
  bool first = true;
  for (const auto* node : sorted_nodes(state)) {
    separator(out, first);
    encode_json_entry(node->first.name, node->first.namespace_, *node->second, out);
  }
  out += "],\"topics\":[";
  // Reset for each array, or its first entry would get a leading comma.
  first = true;
  for (const auto* topic : sorted(state.topics)) {
    separator(out, first);
    if (endpoints == TopicEndpoints::kListed) {
      encode_json_entry(topic->first, *topic->second, out);
    } else {
      encode_json_topic_types(topic->first, *topic->second, out);
    }
  }
  out += "],\"services\":[";
  first = true;
  for (const auto* service : sorted(state.services)) {
    separator(out, first);
    encode_json_entry(service->first, *service->second, out);
  }
  out += "]}";
}

}  // namespace vellumor
