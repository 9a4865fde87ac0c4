#pragma once
// What DDS discovery shows of the ROS 2 graph, and the graph queries answered from it.
// Pure: the DDS layer feeds it participants, endpoints and ros_discovery_info samples, in any
// order; the backend turns its answers into rcl structures.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery_info.hpp"

namespace vellumor::dds {

// rmw_time_t: an infinite DDS duration reads {9223372036, 854775807}.
struct RmwTime {
  std::uint64_t sec = 0;
  std::uint64_t nsec = 0;
  bool operator==(const RmwTime&) const = default;
};

// The QoS of an endpoint with rmw's numeric policy values.
struct EndpointQos {
  int history = 1;
  std::uint64_t depth = 1;
  int reliability = 1;
  int durability = 2;
  RmwTime deadline;
  RmwTime lifespan;
  int liveliness = 1;
  RmwTime liveliness_lease_duration;
  bool operator==(const EndpointQos&) const = default;
};

enum class EndpointKind { Writer, Reader };

struct DiscoveredEndpoint {
  Gid gid;
  Gid participant;
  EndpointKind kind = EndpointKind::Writer;
  std::string topic;  // DDS topic name, e.g. "rt/chatter"
  std::string type;   // DDS type name
  EndpointQos qos;
  bool operator==(const DiscoveredEndpoint&) const = default;
};

struct NodeListing {
  std::string name;
  std::string node_namespace;
  std::string enclave;
  bool operator==(const NodeListing&) const = default;
};

// Names sorted; each name's types sorted and without repeats.
using NamesAndTypes = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct EndpointListing {
  std::string node_name;
  std::string node_namespace;
  std::string type;
  Gid gid;
  EndpointQos qos;
  bool operator==(const EndpointListing&) const = default;
};

enum class NodeQuery { Publishers, Subscribers, Services, Clients };

inline constexpr std::string_view kUnknownNodeName = "_NODE_NAME_UNKNOWN_";
inline constexpr std::string_view kUnknownNodeNamespace = "_NODE_NAMESPACE_UNKNOWN_";

class GraphCache {
 public:
  void add_participant(const Gid& gid, std::string enclave);
  // Takes the participant's nodes and endpoints with it.
  void remove_participant(const Gid& gid);
  void add_endpoint(DiscoveredEndpoint endpoint);
  void remove_endpoint(const Gid& gid);
  // The participant's latest ros_discovery_info sample replaces its earlier one.
  void update_participant_entities(ParticipantEntities entities);

  [[nodiscard]] std::vector<NodeListing> node_listing() const;
  // Nothing when no live participant has that node.
  [[nodiscard]] std::optional<NamesAndTypes> names_and_types_by_node(NodeQuery query, std::string_view name,
                                                                     std::string_view node_namespace,
                                                                     bool demangle) const;
  [[nodiscard]] NamesAndTypes topic_names_and_types(bool demangle) const;
  [[nodiscard]] NamesAndTypes service_names_and_types() const;
  [[nodiscard]] std::vector<EndpointListing> endpoints_by_topic(EndpointKind kind,
                                                                std::string_view dds_topic) const;

  [[nodiscard]] std::size_t participant_count() const { return participants_.size(); }
  [[nodiscard]] std::size_t endpoint_count() const { return endpoints_.size(); }

  // Samples about participants not (yet) seen are kept, up to this many, so a flood of made-up
  // GIDs cannot grow the cache without bound.
  static constexpr std::size_t kMaxUnseenParticipants = 1024;

 private:
  struct Participant {
    bool live = false;  // seen in DCPSParticipant and not gone
    std::string enclave;
    std::vector<NodeEntities> nodes;
    std::unordered_map<Gid, std::size_t, GidHash> node_of_endpoint;  // GID -> index in nodes
    std::vector<Gid> endpoints;                                      // from discovery, for removal
  };
  struct Topic {
    std::vector<Gid> writers;
    std::vector<Gid> readers;
    std::map<std::string, std::size_t> type_counts;  // DDS type name -> endpoints using it
  };
  struct NodeRef {
    Gid participant;
    std::size_t index = 0;
  };
  struct NodeKeyHash {
    std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept;
  };
  using NodeKey = std::pair<std::string, std::string>;  // namespace, name

  Participant* find_or_create_participant(const Gid& gid);
  void index_nodes(const Gid& participant_gid, const Participant& participant);
  void unindex_nodes(const Gid& participant_gid, const Participant& participant);
  void erase_endpoint(const Gid& gid, bool unlink_from_participant);
  [[nodiscard]] const NodeEntities* first_node(std::string_view name, std::string_view node_namespace,
                                               Gid& participant_gid) const;
  void collect_node_endpoints(NodeQuery query, bool demangle, const std::vector<Gid>& gids,
                              std::map<std::string, std::vector<std::string>>& out) const;

  std::map<Gid, Participant> participants_;  // ordered: the node listing is reproducible
  std::size_t unseen_participants_ = 0;
  std::unordered_map<Gid, DiscoveredEndpoint, GidHash> endpoints_;
  std::unordered_map<std::string, Topic> topics_;
  std::unordered_map<NodeKey, std::vector<NodeRef>, NodeKeyHash> nodes_by_key_;
};

}  // namespace vellumor::dds
