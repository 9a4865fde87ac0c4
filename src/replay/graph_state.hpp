#pragma once
// The graph as a stream of records describes it: every record applied in turn.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff/event.hpp"
#include "model/model.hpp"

namespace vellumor {

// Properties are shared, never changed while shared: a copy of a state (a
// keyframe, or the start of a jump) copies pointers, and states of nearby
// cycles hold the same entries once.
template <class T>
using Shared = std::shared_ptr<const T>;

// Finds a node by the name and namespace a record spells, without building a key.
struct NodeKeyView {
  std::string_view name;
  std::string_view namespace_;
};
struct NodeKeyHash {
  using is_transparent = void;
  std::size_t operator()(const NodeKey& key) const { return (*this)(NodeKeyView{key.name, key.namespace_}); }
  std::size_t operator()(const NodeKeyView& key) const {
    const std::size_t h = std::hash<std::string_view>{}(key.name);
    return h ^ (std::hash<std::string_view>{}(key.namespace_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
struct NodeKeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.name == b.name && a.namespace_ == b.namespace_;
  }
};

// Map nodes of entries that were removed, kept for entries added later so that
// a graph whose members come and go allocates no map node for them. They are
// no part of the state: a copy starts without any.
template <class Map>
struct SpareNodes {
  SpareNodes() = default;
  SpareNodes(const SpareNodes&) {}
  SpareNodes& operator=(const SpareNodes&) { return *this; }
  SpareNodes(SpareNodes&&) noexcept = default;
  SpareNodes& operator=(SpareNodes&&) noexcept = default;
  ~SpareNodes() = default;
  std::vector<typename Map::node_type> nodes;
};

struct GraphState {
  using NodeMap = std::unordered_map<NodeKey, Shared<NodeProperties>, NodeKeyHash, NodeKeyEqual>;
  using TopicMap = std::unordered_map<std::string, Shared<TopicProperties>>;
  using ServiceMap = std::unordered_map<std::string, Shared<ServiceProperties>>;
  NodeMap nodes;
  TopicMap topics;
  ServiceMap services;

  // An added record replaces what the state holds under its key (an entry that
  // changed is reported as added again); a removed record drops the key, and
  // dropping a key that is not there changes nothing. The state takes the
  // record's properties and leaves it holding storage the state no longer
  // needs, which a decoder that wrote the record can reuse for the next one.
  void apply(EventRecord&& record);

  [[nodiscard]] std::size_t entry_count() const { return nodes.size() + topics.size() + services.size(); }
  // Equal when they hold the same keys with equal properties.
  bool operator==(const GraphState& other) const;

  SpareNodes<NodeMap> spare_nodes;
  SpareNodes<TopicMap> spare_topics;
  SpareNodes<ServiceMap> spare_services;
};

}  // namespace vellumor
