#pragma once
// The graph as a stream of records describes it: every record applied in turn.

#include <cstddef>
#include <string>
#include <unordered_map>

#include "diff/event.hpp"
#include "model/model.hpp"

namespace vellumor {

struct GraphState {
  std::unordered_map<NodeKey, NodeProperties, KeyHash<NodeKey>> nodes;
  std::unordered_map<std::string, TopicProperties> topics;
  std::unordered_map<std::string, ServiceProperties> services;

  // An added record replaces what the state holds under its key (an entry that
  // changed is reported as added again); a removed record drops the key, and
  // dropping a key that is not there changes nothing.
  void apply(EventRecord&& record);

  [[nodiscard]] std::size_t entry_count() const { return nodes.size() + topics.size() + services.size(); }
  bool operator==(const GraphState&) const = default;
};

}  // namespace vellumor
