#pragma once
// graph-peer's little language: the nodes and endpoints on its command line, and the commands it
// reads on standard input. Pure parsing; README.md describes the grammar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph_cache.hpp"

namespace vellumor::graph_peer {

enum class EndpointRole { Publisher, Subscription, Server, Client };

struct EndpointSpec {
  EndpointRole role = EndpointRole::Publisher;
  std::string name;  // fully qualified topic or service name
  std::string type;  // ROS type, e.g. std_msgs/msg/String
  dds::EndpointQos qos;
  bool operator==(const EndpointSpec&) const = default;
};

struct NodeSpec {
  std::string name;
  std::string node_namespace = "/";
  std::string enclave = "/";
  std::vector<EndpointSpec> endpoints;
  bool operator==(const NodeSpec&) const = default;
};

struct NodeRef {
  std::string name;
  std::string node_namespace = "/";
  bool operator==(const NodeRef&) const = default;
};

struct AddNode {
  NodeSpec node;
  bool operator==(const AddNode&) const = default;
};
struct AddEndpoints {
  NodeRef node;
  std::vector<EndpointSpec> endpoints;
  bool operator==(const AddEndpoints&) const = default;
};
struct RemoveNode {
  NodeRef node;
  bool operator==(const RemoveNode&) const = default;
};
struct RemoveEndpoint {
  NodeRef node;
  EndpointRole role = EndpointRole::Publisher;
  std::string name;
  bool operator==(const RemoveEndpoint&) const = default;
};
struct PublishDiscoveryBytes {  // for tests: any bytes as a ros_discovery_info sample
  std::string enclave;
  std::vector<std::uint8_t> bytes;
  bool operator==(const PublishDiscoveryBytes&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
// Asks for each endpoint's matched and refused counts, as DDS keeps them.
struct Matches {
  bool operator==(const Matches&) const = default;
};

using Command =
    std::variant<AddNode, AddEndpoints, RemoveNode, RemoveEndpoint, PublishDiscoveryBytes, Quit, Matches>;

template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;  // when there is no value
};

// rclcpp's default QoS: keep last 10, reliable, volatile, durations unspecified, liveliness
// system default.
dds::EndpointQos default_qos();

Parsed<std::vector<NodeSpec>> parse_command_line(const std::vector<std::string>& args);
// An empty or blank line is no command (nothing, and no error).
Parsed<Command> parse_command(std::string_view line);

// Pieces, exposed for tests.
Parsed<dds::EndpointQos> parse_qos(std::string_view text);
Parsed<dds::RmwTime> parse_duration(std::string_view text);
NodeRef split_node_name(std::string_view fully_qualified);
// A topic or service name as rcl expands it for a node: relative names join the namespace,
// "~/x" the node's own name.
std::string expand_name(std::string_view name, const NodeRef& node);

}  // namespace vellumor::graph_peer
