#pragma once
// Streams for the store's tests: a graph whose members come, change, go and
// come back, with names as odd as the agent may write them.

#include <cstdint>
#include <string>
#include <vector>

#include "diff/event.hpp"
#include "replay/replay_streams.hpp"

namespace vellumor::testing {

struct Names {
  std::string prefix;  // of every node, topic and service name
  std::string namespace_ = "/robot";
};

// Quotation marks, backslashes, non-ASCII and control characters: the JSON
// writer, COPY and jsonb each treat these differently.
inline Names odd_names() { return Names{"n\"q\\b\u00e9\u65e5\x01\x1b\t\n\x7f-", "/r\"\\\u00fc\x02"}; }

inline EventRecord node_added(std::uint64_t ts, const Names& names, int i, int generation) {
  NodeProperties properties = node_properties("/", names.prefix + "topic" + std::to_string(i));
  properties.subscribers.insert_or_assign(names.prefix + "topic" + std::to_string(i + 1),
                                          "pkg/msg/T" + std::to_string(generation));
  return {ts, NodeAdded{names.prefix + "node" + std::to_string(i), names.namespace_, std::move(properties)}};
}

inline EventRecord topic_added(std::uint64_t ts, const Names& names, int i, int generation) {
  TopicProperties properties;
  properties.types = {"std_msgs/msg/String"};
  properties.publishers = {endpoint(names.prefix + "node" + std::to_string(i), "std_msgs/msg/String",
                                    static_cast<std::uint64_t>(generation))};
  return {ts, TopicAdded{names.prefix + "topic" + std::to_string(i), std::move(properties)}};
}

// `width` nodes, each with a topic and one service in all; every cycle one node
// and its topic go, the one that went the cycle before comes back changed, and
// every fourth cycle is a ping alone. `step` ms between cycles.
inline std::vector<EventRecord> churning_graph(std::uint64_t first_ts, int cycles, int width,
                                               const Names& names = {}, std::uint64_t step = 100) {
  std::vector<EventRecord> records;
  std::uint64_t ts = first_ts;
  for (int i = 0; i < width; ++i) {
    records.push_back(node_added(ts, names, i, 0));
    records.push_back(topic_added(ts, names, i, 0));
  }
  records.push_back({ts, ServiceAdded{names.prefix + "service", ServiceProperties{{"srv/S"}}}});
  for (int c = 1; c < cycles; ++c) {
    ts += step;
    if (c % 4 == 0) {
      records.push_back({ts, Ping{}});
      continue;
    }
    const int gone = c % width;
    const int back = (c + width - 1) % width;
    records.push_back({ts, NodeRemoved{names.prefix + "node" + std::to_string(gone), names.namespace_}});
    records.push_back({ts, TopicRemoved{names.prefix + "topic" + std::to_string(gone)}});
    if (back != gone) {
      records.push_back(node_added(ts, names, back, c));
      records.push_back(topic_added(ts, names, back, c));
    }
  }
  return records;
}

}  // namespace vellumor::testing
