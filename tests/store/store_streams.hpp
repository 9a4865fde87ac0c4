#pragma once
// Streams for the store's tests: a graph whose members come, change, go and
// come back, with names as odd as the agent may write them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "diff/event.hpp"
#include "replay/replay_streams.hpp"
#include "support/qos_profiles.hpp"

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

// A robot with faults that come and go, in namespace `ns`, one cycle every
// `step` ms: the scan best effort against a reliable amcl (mended for a
// while each period), a controller that leaves and comes back, two types on
// the odometry, and a camera restarting every few cycles (no fault). The
// checks find problems of every kind in it, beginning and ending.
inline std::vector<EventRecord> faulty_robot(std::uint64_t first_ts, int cycles,
                                             const std::string& ns = "/robot3", std::uint64_t step = 500) {
  const auto end = [&](const std::string& node, const std::string& type, QosReliability reliability) {
    return EndpointInfo{node, ns, type, testing_support::keep_last_qos(reliability)};
  };
  const auto topic = [](std::string name, std::vector<EndpointInfo> pubs, std::vector<EndpointInfo> subs) {
    TopicAdded added{std::move(name), {}};
    for (const auto* list : {&pubs, &subs}) {
      for (const EndpointInfo& e : *list) {
        auto& types = added.properties.types;
        if (std::find(types.begin(), types.end(), e.topic_type) == types.end()) types.push_back(e.topic_type);
      }
    }
    added.properties.publishers = std::move(pubs);
    added.properties.subscribers = std::move(subs);
    return added;
  };
  const auto node = [&](const std::string& name) {
    NodeProperties properties;
    properties.enclave = "/";
    return NodeAdded{name, ns, std::move(properties)};
  };
  constexpr int kPeriod = 40;
  const std::string scan_type = "sensor_msgs/msg/LaserScan";
  const std::string twist = "geometry_msgs/msg/Twist";
  std::vector<EventRecord> records;
  std::uint64_t ts = first_ts;
  for (const char* name : {"lidar", "amcl", "controller", "planner", "odometry", "camera"})
    records.push_back({ts, node(name)});
  for (int c = 0; c < cycles; ++c, ts += step) {
    const int phase = c % kPeriod;
    if (c == 0 || phase == 10 || phase == 30) {
      const auto lidar = phase == 10 ? QosReliability::Reliable : QosReliability::BestEffort;
      records.push_back({ts, topic(ns + "/scan", {end("lidar", scan_type, lidar)},
                                   {end("amcl", scan_type, QosReliability::Reliable)})});
    }
    if (phase == 15 && c > 0) {
      records.push_back({ts, NodeRemoved{"controller", ns}});
      records.push_back({ts, topic(ns + "/cmd_vel", {}, {end("planner", twist, QosReliability::Reliable)})});
    }
    if (c == 0 || phase == 35) {
      if (c > 0) records.push_back({ts, node("controller")});
      records.push_back({ts, topic(ns + "/cmd_vel", {end("controller", twist, QosReliability::Reliable)},
                                   {end("planner", twist, QosReliability::Reliable)})});
    }
    if (phase == 5) {
      records.push_back(
          {ts, topic(ns + "/odom", {end("odometry", "nav_msgs/msg/Odometry", QosReliability::Reliable)},
                     {end("amcl", "geometry_msgs/msg/PoseStamped", QosReliability::Reliable)})});
    }
    if (phase == 35) records.push_back({ts, TopicRemoved{ns + "/odom"}});
    if (c % 6 == 3) records.push_back({ts, NodeRemoved{"camera", ns}});
    if (c % 6 == 4) records.push_back({ts, node("camera")});
    if (c % 4 == 2) records.push_back({ts, Ping{}});
  }
  return records;
}

}  // namespace vellumor::testing
