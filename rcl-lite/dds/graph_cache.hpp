#pragma once
// What DDS discovery shows of the ROS 2 graph, and the graph queries answered from it.
// Pure: the DDS layer feeds it participants, endpoints and ros_discovery_info samples, in any
// order; the backend turns its answers into rcl structures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery_info.hpp"

namespace vellumor::dds {

// rmw_time_t.
struct RmwTime {
  std::uint64_t sec = 0;
  std::uint64_t nsec = 0;
  bool operator==(const RmwTime&) const = default;
};

// rmw's infinite duration, which is also how an infinite DDS duration (INT64_MAX ns) reads; the
// backend checks it against RMW_DURATION_INFINITE. One nanosecond less is rmw's "best available".
inline constexpr RmwTime kRmwInfinite{9223372036, 854775807};
inline constexpr RmwTime kRmwBestAvailable{kRmwInfinite.sec, kRmwInfinite.nsec - 1};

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

// The answers as views into the cache, for callers that copy them on at once: valid until the cache
// next changes. The view queries fill a caller's vector (cleared first), so a caller that keeps its
// vectors asks without allocating.
struct NodeView {
  std::string_view name;
  std::string_view node_namespace;
  std::string_view enclave;
};

// One (name, type) of a names-and-types answer. A name without any type (a service whose DDS type
// is no service type) comes as one entry with has_type false.
struct NameTypeView {
  std::string_view name;
  std::string_view type;
  bool has_type = true;
  bool operator==(const NameTypeView&) const = default;
};
// Sorted by name, then type; no entry twice.
using NameTypeViews = std::vector<NameTypeView>;

struct EndpointView {
  std::string_view node_name;
  std::string_view node_namespace;
  std::string_view type;
  const Gid* gid = nullptr;
  const EndpointQos* qos = nullptr;
};

class GraphCache {
 public:
  GraphCache();
  ~GraphCache();
  GraphCache(const GraphCache&) = delete;
  GraphCache& operator=(const GraphCache&) = delete;

  void add_participant(const Gid& gid, std::string enclave);
  // Takes the participant's nodes and endpoints with it.
  void remove_participant(const Gid& gid);
  void add_endpoint(DiscoveredEndpoint endpoint);
  void remove_endpoint(const Gid& gid);
  // The participant's latest ros_discovery_info sample replaces its earlier one.
  void update_participant_entities(ParticipantEntities entities);

  void node_listing(std::vector<NodeView>& out) const;
  // False (and `out` empty) when no live participant has that node.
  bool names_and_types_by_node(NodeQuery query, std::string_view name, std::string_view node_namespace,
                               bool demangle, NameTypeViews& out) const;
  void topic_names_and_types(bool demangle, NameTypeViews& out) const;
  void service_names_and_types(NameTypeViews& out) const;
  void endpoints_by_topic(EndpointKind kind, std::string_view dds_topic,
                          std::vector<EndpointView>& out) const;

  // The same answers as owned values.
  [[nodiscard]] std::vector<NodeListing> node_listing() const;
  // Nothing when no live participant has that node.
  [[nodiscard]] std::optional<NamesAndTypes> names_and_types_by_node(NodeQuery query, std::string_view name,
                                                                     std::string_view node_namespace,
                                                                     bool demangle) const;
  [[nodiscard]] NamesAndTypes topic_names_and_types(bool demangle) const;
  [[nodiscard]] NamesAndTypes service_names_and_types() const;
  [[nodiscard]] std::vector<EndpointListing> endpoints_by_topic(EndpointKind kind,
                                                                std::string_view dds_topic) const;

  [[nodiscard]] std::size_t participant_count() const;
  [[nodiscard]] std::size_t endpoint_count() const;

  // Samples about participants not (yet) seen are kept, up to this many, so a flood of made-up
  // GIDs cannot grow the cache without bound.
  static constexpr std::size_t kMaxUnseenParticipants = 1024;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Groups sorted views into owned names with their types.
NamesAndTypes to_names_and_types(const NameTypeViews& views);

}  // namespace vellumor::dds
