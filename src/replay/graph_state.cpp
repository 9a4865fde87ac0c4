#include "replay/graph_state.hpp"

#include <utility>
#include <variant>

namespace vellumor {
namespace {

struct Apply {
  GraphState& state;

  void operator()(Ping&) const {}
  void operator()(NodeAdded& event) const {
    state.nodes.insert_or_assign(NodeKey{std::move(event.name), std::move(event.namespace_)},
                                 std::make_shared<const NodeProperties>(std::move(event.properties)));
  }
  void operator()(NodeRemoved& event) const {
    state.nodes.erase(NodeKey{std::move(event.name), std::move(event.namespace_)});
  }
  void operator()(TopicAdded& event) const {
    state.topics.insert_or_assign(std::move(event.name),
                                  std::make_shared<const TopicProperties>(std::move(event.properties)));
  }
  void operator()(TopicRemoved& event) const { state.topics.erase(event.name); }
  void operator()(ServiceAdded& event) const {
    state.services.insert_or_assign(std::move(event.name),
                                    std::make_shared<const ServiceProperties>(std::move(event.properties)));
  }
  void operator()(ServiceRemoved& event) const { state.services.erase(event.name); }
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
