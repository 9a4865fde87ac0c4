/*
 * Builds six records in a fixed order, one for each kind of event the JSON benchmark's writer
 * handles, from a topic, a node and an endpoint helper filled with constants. Nothing is random,
 * so every benchmark that calls it works on the same content and figures per record can be
 * compared between encoders. The two large records come first and the short removals last, so an
 * average per record covers both.
 */
#pragma once
// A realistic mix of records for the encoder and decoder benchmarks: a topic
// with ten endpoints, a node with twenty map entries, and removals.

#include <string>
#include <vector>

#include "diff/event.hpp"

namespace vellumor::bench {

inline EndpointInfo mix_endpoint(int i) {
  EndpointInfo endpoint;
  endpoint.node_name = "camera_driver_" + std::to_string(i);
  endpoint.node_namespace = "/robot/sensors";
  endpoint.topic_type = "sensor_msgs/msg/Image";
  QosProfile& qos = endpoint.qos_profile;
  qos.history = QosHistory::KeepLast;
  // Depth and reliability follow different remainders, so the first four endpoints already show
  // all four combinations: 0 is 10 and reliable, 1 is 5 and best effort, 2 is 5 and reliable, 3 is
  // 10 and best effort.
  qos.depth = i % 3 == 0 ? 10 : 5;
  qos.reliability = i % 2 == 0 ? QosReliability::Reliable : QosReliability::BestEffort;
  qos.durability = QosDurability::Volatile;
  qos.deadline = Duration{9223372036, 854775807};  // "infinite", as many middlewares report it
  qos.lifespan = Duration{9223372036, 854775807};
  qos.liveliness = QosLiveliness::Automatic;
  qos.liveliness_lease_duration = Duration{9223372036, 854775807};
  return endpoint;
}

inline std::vector<EventRecord> record_mix() {
  // One timestamp for all records, with the thirteen digits of a present-day time in milliseconds.
  constexpr std::uint64_t ts = 1718000000123;
  TopicProperties topic;
  topic.types = {"sensor_msgs/msg/Image"};
  for (int i = 0; i < 6; ++i) topic.publishers.push_back(mix_endpoint(i));
  // The index runs on from the publishers, so the ten endpoints have ten different node names.
  for (int i = 6; i < 10; ++i) topic.subscribers.push_back(mix_endpoint(i));

  NodeProperties node;
  node.enclave = "/";
  // Six publishers here, then two subscribers, two clients and ten services make the twenty map
  // entries.
  for (int i = 0; i < 6; ++i) {
    node.publishers.insert_or_assign("/robot/sensors/camera_" + std::to_string(i) + "/image_raw",
                                     "sensor_msgs/msg/Image");
  }
  node.subscribers.insert_or_assign("/parameter_events", "rcl_interfaces/msg/ParameterEvent");
  node.subscribers.insert_or_assign("/tf", "tf2_msgs/msg/TFMessage");
  node.clients.insert_or_assign("/robot/map_server/get_map", "nav_msgs/srv/GetMap");
  node.clients.insert_or_assign("/robot/planner/plan", "nav_msgs/srv/GetPlan");
  for (const char* service :
       {"describe_parameters", "get_parameter_types", "get_parameters", "list_parameters", "set_parameters",
        "set_parameters_atomically", "get_type_description", "reset", "start", "stop"}) {
    node.services.insert_or_assign(std::string("/robot/sensors/camera_driver/") + service,
                                   std::string("rcl_interfaces/srv/") + service);
  }

  return {
      {ts, TopicAdded{"/robot/sensors/camera/image_raw", topic}},
      {ts, NodeAdded{"camera_driver", "/robot/sensors", node}},
      {ts,
       ServiceAdded{"/robot/sensors/camera_driver/list_parameters", {{"rcl_interfaces/srv/ListParameters"}}}},
      {ts, NodeRemoved{"teleop_twist_keyboard", "/robot"}},
      {ts, TopicRemoved{"/robot/cmd_vel"}},
      {ts, ServiceRemoved{"/teleop_twist_keyboard/get_parameters"}},
  };
}

}  // namespace vellumor::bench
