/*
 * Defines the events and numbers them by their place in one variant. The encoder writes that
 * number as the record's kind, and the decoder uses it to choose a slot and the columns to read,
 * so moving an alternative changes the binary format. Events that add carry the complete
 * properties, while those that remove carry only what identifies the entry.
 */
#pragma once
// What the agent reports: seven kinds of graph event, each stamped into a record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/model.hpp"

namespace vellumor {

struct Ping {
  bool operator==(const Ping&) const = default;
};
struct NodeAdded {
  std::string name;
  std::string namespace_;
  NodeProperties properties;
  bool operator==(const NodeAdded&) const = default;
};
struct NodeRemoved {
  std::string name;
  std::string namespace_;
  bool operator==(const NodeRemoved&) const = default;
};
struct TopicAdded {
  std::string name;
  TopicProperties properties;
  bool operator==(const TopicAdded&) const = default;
};
struct TopicRemoved {
  std::string name;
  bool operator==(const TopicRemoved&) const = default;
};
struct ServiceAdded {
  std::string name;
  ServiceProperties properties;
  bool operator==(const ServiceAdded&) const = default;
};
struct ServiceRemoved {
  std::string name;
  bool operator==(const ServiceRemoved&) const = default;
};

// The alternative's position is the event's kind index (0 to 6).
using GraphEvent =
    std::variant<Ping, NodeAdded, NodeRemoved, TopicAdded, TopicRemoved, ServiceAdded, ServiceRemoved>;
// Also the size of the decoder's record array and its limit for the kind column.
inline constexpr std::size_t kEventKindCount = std::variant_size_v<GraphEvent>;

inline std::uint8_t kind_index(const GraphEvent& event) { return static_cast<std::uint8_t>(event.index()); }

inline std::string_view json_type(const GraphEvent& event) {
  // Must keep the order of the variant's alternatives: index 3 is TopicAdded and gives
  // "topic_added".
  static constexpr std::string_view kTypes[kEventKindCount] = {
      "ping",          "node_added",    "node_removed",   "topic_added",
      "topic_removed", "service_added", "service_removed"};
  return kTypes[event.index()];
}

struct EventRecord {
  std::uint64_t ts = 0;  // milliseconds since the Unix epoch
  // A default-made record holds a Ping, the first alternative.
  GraphEvent event;
  bool operator==(const EventRecord&) const = default;
};

}  // namespace vellumor
