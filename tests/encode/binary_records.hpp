/*
 * Builds fixed values, not random ones: a node, a topic and a service record plus a bare
 * properties value. The three records carry the same timestamp, so expected bytes can be written
 * out by hand, and a change to a value here changes what the tests using it must expect.
 */
#pragma once
// The records of the format's worked examples, shared by the encoder's and the
// decoder's tests.

#include <string>
#include <utility>
#include <vector>

#include "diff/event.hpp"

namespace vellumor::testing {

inline constexpr std::uint64_t kExampleTs = 1718000000123;

// Taking the vector by value lets the loop move the strings into the map. Entries go in one by
// one, in the order listed.
inline NameTypeMap name_types(std::vector<std::pair<std::string, std::string>> entries) {
  NameTypeMap map;
  for (auto& [name, type] : entries) map.insert_or_assign(std::move(name), std::move(type));
  return map;
}

inline EndpointInfo talker_publisher() {
  EndpointInfo endpoint{"talker", "/", "std_msgs/msg/String", {}};
  endpoint.qos_profile =
      QosProfile{QosHistory::KeepLast, 10,         QosReliability::Reliable, QosDurability::Volatile,
                 Duration{},           Duration{}, QosLiveliness::Automatic, Duration{}};
  return endpoint;
}

inline EventRecord talker_node_added() {
  NodeProperties properties;
  properties.enclave = "/";
  properties.publishers = name_types({{"/chatter", "std_msgs/msg/String"}});
  return {kExampleTs, NodeAdded{"talker", "/", std::move(properties)}};
}

inline EventRecord chatter_topic_added() {
  // The braces fill types, publishers and subscribers in that order, so this topic has one
  // publisher and no subscriber.
  TopicProperties properties{{"std_msgs/msg/String"}, {talker_publisher()}, {}};
  return {kExampleTs, TopicAdded{"/chatter", std::move(properties)}};
}

inline EventRecord list_parameters_added() {
  return {kExampleTs,
          ServiceAdded{"/talker/list_parameters", ServiceProperties{{"rcl_interfaces/srv/ListParameters"}}}};
}

inline NodeProperties three_service_node() {
  NodeProperties properties;
  properties.enclave = "/";
  properties.services = name_types({{"/talker/describe_parameters", "rcl_interfaces/srv/DescribeParameters"},
                                    {"/talker/get_parameters", "rcl_interfaces/srv/GetParameters"},
                                    {"/talker/list_parameters", "rcl_interfaces/srv/ListParameters"}});
  return properties;
}

}  // namespace vellumor::testing
