#include "replay/graph_state.hpp"

#include <utility>
#include <variant>

namespace vellumor {
namespace {

// Enough for the entries a few cycles remove before adding them back.
constexpr std::size_t kSpareNodes = 64;

// Puts `properties` into `entry` and leaves `properties` with what it replaced.
// An entry only this state holds is written in place (its storage swapped with
// the record's); one that a keyframe or another state shares stays as it is,
// and the state takes a new one.
template <class T>
void take_properties(Shared<T>& entry, T& properties) {
  if (entry && entry.use_count() == 1) {
    // Every entry is made below as a T, not a const T, so writing it while
    // nothing else can see it is sound.
    std::swap(const_cast<T&>(*entry), properties);
    return;
  }
  auto fresh = std::make_shared<T>();
  std::swap(*fresh, properties);
  entry = std::move(fresh);
}

template <class Map, class Key, class T>
void put(Map& map, SpareNodes<Map>& spares, const Key& key, T& properties,
         void (*set_key)(typename Map::key_type&, const Key&)) {
  if (auto it = map.find(key); it != map.end()) {
    take_properties(it->second, properties);
    return;
  }
  if (spares.nodes.empty()) {
    typename Map::key_type new_key;
    set_key(new_key, key);
    take_properties(map.try_emplace(std::move(new_key)).first->second, properties);
    return;
  }
  auto node = std::move(spares.nodes.back());
  spares.nodes.pop_back();
  set_key(node.key(), key);
  take_properties(node.mapped(), properties);
  map.insert(std::move(node));
}

template <class Map, class Key>
void drop(Map& map, SpareNodes<Map>& spares, const Key& key) {
  const auto it = map.find(key);
  if (it == map.end()) return;
  auto node = map.extract(it);
  if (spares.nodes.size() == kSpareNodes) return;
  // Properties a keyframe still holds are let go; the node and its key's storage are kept.
  if (node.mapped().use_count() != 1) node.mapped().reset();
  spares.nodes.push_back(std::move(node));
}

void set_name(std::string& key, const std::string& name) { key.assign(name); }
void set_node_key(NodeKey& key, const NodeKeyView& name) {
  key.name.assign(name.name);
  key.namespace_.assign(name.namespace_);
}

struct Apply {
  GraphState& state;

  void operator()(Ping&) const {}
  void operator()(NodeAdded& event) const {
    put(state.nodes, state.spare_nodes, NodeKeyView{event.name, event.namespace_}, event.properties,
        set_node_key);
  }
  void operator()(NodeRemoved& event) const {
    drop(state.nodes, state.spare_nodes, NodeKeyView{event.name, event.namespace_});
  }
  void operator()(TopicAdded& event) const {
    put(state.topics, state.spare_topics, event.name, event.properties, set_name);
  }
  void operator()(TopicRemoved& event) const { drop(state.topics, state.spare_topics, event.name); }
  void operator()(ServiceAdded& event) const {
    put(state.services, state.spare_services, event.name, event.properties, set_name);
  }
  void operator()(ServiceRemoved& event) const { drop(state.services, state.spare_services, event.name); }
};

template <class Map>
bool same_entries(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto other = b.find(key);
    if (other == b.end() || !(*other->second == *value)) return false;
  }
  return true;
}

}  // namespace

void GraphState::apply(EventRecord&& record) { std::visit(Apply{*this}, record.event); }

bool GraphState::operator==(const GraphState& other) const {
  return same_entries(nodes, other.nodes) && same_entries(topics, other.topics) &&
         same_entries(services, other.services);
}

}  // namespace vellumor
