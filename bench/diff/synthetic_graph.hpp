/*
 * Fills a GraphSnapshot purely from index arithmetic, so two calls with the same arguments give
 * equal graphs and the diff benchmark can compare separate copies that must yield no event. One
 * loop fills the nodes with their name maps, a second fills the topics with endpoints made by the
 * endpoint helper, and the same numbered names run through both. Neither loop reads what the other
 * wrote.
 */
#pragma once
// A large graph shaped like a real one: nodes with a handful of topics and the
// usual parameter services each, topics with a few endpoints each.

#include <string>

#include "model/model.hpp"

namespace vellumor::bench {

// The name wraps at `nodes`, which must not be zero, while the namespace is taken from the
// unwrapped index. The pair equals a node key of the graph past the wrap only if `nodes` is a
// multiple of 20: with 2000, index 2001 gives node_1 in ns_1.
inline EndpointInfo synthetic_endpoint(std::size_t node, std::size_t nodes) {
  QosProfile qos{QosHistory::KeepLast,
                 10,
                 QosReliability::Reliable,
                 QosDurability::Volatile,
                 Duration{9223372036, 854775807},
                 Duration{9223372036, 854775807},
                 QosLiveliness::Automatic,
                 Duration{9223372036, 854775807}};
  return EndpointInfo{"node_" + std::to_string(node % nodes), "/robot/ns_" + std::to_string(node % 20),
                      "std_msgs/msg/String", qos};
}

// `nodes` nodes, `topics` topics, and ten parameter services per node.
inline GraphSnapshot synthetic_graph(std::size_t nodes, std::size_t topics) {
  GraphSnapshot graph;
  for (std::size_t n = 0; n < nodes; ++n) {
    NodeProperties properties;
    properties.enclave = "/";
    for (std::size_t t = 0; t < 5; ++t) {
      // With 2000 nodes and 10000 topics each topic gets exactly one publishing node: node 1999
      // takes topics 9995 to 9999. The subscriptions lie seven further on and wrap, here to topics
      // 2 to 6.
      properties.publishers.insert_or_assign("/robot/topic_" + std::to_string((n * 5 + t) % topics),
                                             "std_msgs/msg/String");
      properties.subscribers.insert_or_assign("/robot/topic_" + std::to_string((n * 5 + t + 7) % topics),
                                              "std_msgs/msg/String");
    }
    properties.subscribers.insert_or_assign("/parameter_events", "rcl_interfaces/msg/ParameterEvent");
    for (const char* service : {"describe_parameters", "get_parameter_types", "get_parameters",
                                "list_parameters", "set_parameters", "set_parameters_atomically"}) {
      properties.services.insert_or_assign("/robot/node_" + std::to_string(n) + "/" + service,
                                           std::string("rcl_interfaces/srv/") + service);
    }
    graph.nodes.insert_or_assign(NodeKey{"node_" + std::to_string(n), "/robot/ns_" + std::to_string(n % 20)},
                                 std::move(properties));
  }
  for (std::size_t t = 0; t < topics; ++t) {
    TopicProperties properties;
    properties.types = {"std_msgs/msg/String"};
    properties.publishers.push_back(synthetic_endpoint(t, nodes));
    properties.subscribers.push_back(synthetic_endpoint(t + 1, nodes));
    properties.subscribers.push_back(synthetic_endpoint(t + 2, nodes));
    graph.topics.insert_or_assign("/robot/topic_" + std::to_string(t), std::move(properties));
  }
  return graph;
}

}  // namespace vellumor::bench
