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
                                 std::move(event.properties));
  }
  void operator()(NodeRemoved& event) const {
    state.nodes.erase(NodeKey{std::move(event.name), std::move(event.namespace_)});
  }
  void operator()(TopicAdded& event) const {
    state.topics.insert_or_assign(std::move(event.name), std::move(event.properties));
  }
  void operator()(TopicRemoved& event) const { state.topics.erase(event.name); }
  void operator()(ServiceAdded& event) const {
    state.services.insert_or_assign(std::move(event.name), std::move(event.properties));
  }
  void operator()(ServiceRemoved& event) const { state.services.erase(event.name); }
};

}  // namespace

void GraphState::apply(EventRecord&& record) { std::visit(Apply{*this}, record.event); }

}  // namespace vellumor
