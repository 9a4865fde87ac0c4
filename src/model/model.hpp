#pragma once
// One sample of the ROS 2 graph. Field order is the order both output formats
// write; enum member order is the index the binary format writes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/hash_map.hpp"

namespace vellumor {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below 1'000'000'000
  bool operator==(const Duration&) const = default;
};

enum class QosHistory : std::uint8_t { KeepAll, KeepLast, SystemDefault, Unknown };
enum class QosReliability : std::uint8_t { BestEffort, Reliable, SystemDefault, BestAvailable, Unknown };
enum class QosDurability : std::uint8_t { TransientLocal, Volatile, SystemDefault, BestAvailable, Unknown };
enum class QosLiveliness : std::uint8_t {
  Automatic,
  ManualByNode,
  ManualByTopic,
  SystemDefault,
  BestAvailable,
  Unknown
};

// Number of members of each policy enum.
inline constexpr std::size_t kQosHistoryCount = 4;
inline constexpr std::size_t kQosReliabilityCount = 5;
inline constexpr std::size_t kQosDurabilityCount = 5;
inline constexpr std::size_t kQosLivelinessCount = 6;

struct QosProfile {
  QosHistory history = QosHistory::SystemDefault;
  std::uint64_t depth = 0;
  QosReliability reliability = QosReliability::SystemDefault;
  QosDurability durability = QosDurability::SystemDefault;
  Duration deadline;
  Duration lifespan;
  QosLiveliness liveliness = QosLiveliness::SystemDefault;
  Duration liveliness_lease_duration;
  bool operator==(const QosProfile&) const = default;
};

struct EndpointInfo {
  std::string node_name;
  std::string node_namespace;
  std::string topic_type;
  QosProfile qos_profile;
  bool operator==(const EndpointInfo&) const = default;
};

// Topic or service name -> the one type a node uses for it.
using NameTypeMap = HashMap<std::string, std::string>;

struct NodeProperties {
  std::string enclave;
  NameTypeMap publishers;
  NameTypeMap subscribers;
  NameTypeMap clients;
  NameTypeMap services;
  bool operator==(const NodeProperties&) const = default;
};

struct TopicProperties {
  std::vector<std::string> types;
  std::vector<EndpointInfo> publishers;
  std::vector<EndpointInfo> subscribers;
  bool operator==(const TopicProperties&) const = default;
};

struct ServiceProperties {
  std::vector<std::string> types;
  bool operator==(const ServiceProperties&) const = default;
};

struct NodeKey {
  std::string name;
  std::string namespace_;  // begins with '/'; "namespace" is a C++ keyword
  bool operator==(const NodeKey&) const = default;
};

template <>
struct KeyHash<NodeKey> {
  std::size_t operator()(const NodeKey& key) const {
    std::size_t h = std::hash<std::string_view>{}(key.name);
    return h ^ (std::hash<std::string_view>{}(key.namespace_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct GraphSnapshot {
  HashMap<NodeKey, NodeProperties> nodes;
  HashMap<std::string, TopicProperties> topics;
  HashMap<std::string, ServiceProperties> services;
  bool operator==(const GraphSnapshot&) const = default;
};

}  // namespace vellumor
