/*
 * Compares two snapshots in both directions: keys found only in the older one become removals, and
 * keys that are new or hold another value become additions. One pair of templates serves nodes,
 * topics and services, each call passing a lambda that builds the event. The order of the calls in
 * diff_snapshots() is the order of the events.
 */
#include "diff/diff.hpp"

namespace vellumor {

namespace {

// Appends an event for every entry of `previous` whose key `current` lacks.
template <class Map, class MakeEvent>
void append_removed(const Map& previous, const Map& current, std::vector<GraphEvent>& events,
                    MakeEvent make_event) {
  for (const auto& entry : previous) {
    // The test for an empty map only saves the lookups; the result is the same without it.
    if (current.empty() || current.find(entry.key) == nullptr) events.emplace_back(make_event(entry.key));
  }
}

// Appends an event for every entry of `current` that `previous` lacks or holds
// with another value; the value comparison stops at the first difference.
template <class Map, class MakeEvent>
void append_added(const Map& previous, const Map& current, std::vector<GraphEvent>& events,
                  MakeEvent make_event) {
  for (const auto& entry : current) {
    const auto* before = previous.empty() ? nullptr : previous.find(entry.key);
    // A null pointer means the key is new, so the values are compared only when both exist.
    if (before == nullptr || !(*before == entry.value))
      events.emplace_back(make_event(entry.key, entry.value));
  }
}

}  // namespace

std::vector<GraphEvent> diff_snapshots(const GraphSnapshot& previous, const GraphSnapshot& current) {
  std::vector<GraphEvent> events;
  append_removed(previous.nodes, current.nodes, events, [](const NodeKey& key) {
    return NodeRemoved{key.name, key.namespace_};
  });
  append_added(previous.nodes, current.nodes, events,
               [](const NodeKey& key, const NodeProperties& properties) {
                 return NodeAdded{key.name, key.namespace_, properties};
               });
  append_removed(previous.topics, current.topics, events,
                 [](const std::string& name) { return TopicRemoved{name}; });
  // A topic whose types change is in both maps, so it gives one TopicAdded and no TopicRemoved.
  append_added(previous.topics, current.topics, events,
               [](const std::string& name, const TopicProperties& properties) {
                 return TopicAdded{name, properties};
               });
  append_removed(previous.services, current.services, events,
                 [](const std::string& name) { return ServiceRemoved{name}; });
  append_added(previous.services, current.services, events,
               [](const std::string& name, const ServiceProperties& properties) {
                 return ServiceAdded{name, properties};
               });
  return events;
}

}  // namespace vellumor
