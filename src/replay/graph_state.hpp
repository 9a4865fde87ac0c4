#pragma once
// The graph as a stream of records describes it: every record applied in turn.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "diff/event.hpp"
#include "model/model.hpp"

namespace vellumor {

// Properties are shared, never changed once made: a copy of a state (a
// keyframe, or the start of a jump) copies pointers, and states of nearby
// cycles hold the same entries once.
template <class T>
using Shared = std::shared_ptr<const T>;

struct GraphState {
  using NodeMap = std::unordered_map<NodeKey, Shared<NodeProperties>, KeyHash<NodeKey>>;
  NodeMap nodes;
  std::unordered_map<std::string, Shared<TopicProperties>> topics;
  std::unordered_map<std::string, Shared<ServiceProperties>> services;

  // An added record replaces what the state holds under its key (an entry that
  // changed is reported as added again); a removed record drops the key, and
  // dropping a key that is not there changes nothing.
  void apply(EventRecord&& record);

  [[nodiscard]] std::size_t entry_count() const { return nodes.size() + topics.size() + services.size(); }
  // Equal when they hold the same keys with equal properties.
  bool operator==(const GraphState& other) const;
};

}  // namespace vellumor
