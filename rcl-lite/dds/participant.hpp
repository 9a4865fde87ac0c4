#pragma once
// One ROS 2 context on Cyclone DDS: the domain participant with its enclave, its
// ros_discovery_info writer, the endpoints of its nodes and, when asked, the readers that feed a
// GraphCache. Shared by the rcl-lite backend and graph-peer.

#include <dds/dds.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "discovery_info.hpp"
#include "graph_cache.hpp"

struct ddsi_sertype;

namespace vellumor::dds {

struct ParticipantOptions {
  std::uint32_t domain_id = 0;
  std::string enclave = "/";
  GidLayout layout = GidLayout::Bytes16;  // of the ros_discovery_info samples we publish
  bool watch_graph = false;               // read discovery and other participants' ros_discovery_info
  // Tests: USER_DATA in place of "enclave=<enclave>;" on the participant, and in place of the
  // usual entry on every endpoint made later.
  std::optional<std::string> user_data{};
  std::optional<std::string> endpoint_user_data{};
};

struct LocalEndpoint {
  dds_entity_t entity = 0;
  Gid gid;
};

class Participant {
 public:
  // Nothing and `error` set when DDS refuses.
  static std::unique_ptr<Participant> create(const ParticipantOptions& options, std::string& error);
  ~Participant();
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  [[nodiscard]] const Gid& gid() const { return gid_; }
  [[nodiscard]] const std::string& enclave() const { return enclave_; }

  // A reader or writer on a DDS topic whose type is only its name. One participant can use a
  // topic name with one type only (DDS refuses a second).
  std::optional<LocalEndpoint> create_endpoint(EndpointKind kind, const std::string& dds_topic,
                                               const std::string& dds_type, const EndpointQos& qos,
                                               std::string& error);
  void delete_endpoint(dds_entity_t entity);
  // False when the topic exists here with another type, or when one more endpoint on it would
  // not fit (kMaxChildren).
  [[nodiscard]] bool can_use_topic(const std::string& dds_topic, const std::string& dds_type) const;

  // Cyclone DDS 0.10 counts a participant's children (its topics, and a reference for each reader
  // and writer) in a 14-bit reference count. The 16,384th reference spills into the flag that
  // bars the application from the participant, and every later call on it fails with "Bad
  // Parameter"; deleting it fails too. So we stop short of it, with room for the entities Cyclone
  // makes on its own behind the graph readers (graph-peer's README has the evidence).
  static constexpr std::size_t kMaxChildren = 16'300;
  [[nodiscard]] std::size_t children() const { return children_; }

  // Publishes the participant's nodes as its ros_discovery_info sample (in the options' layout).
  bool publish_entities(const ParticipantEntities& entities);
  // Publishes any bytes as a ros_discovery_info sample: tests use it to send malformed ones.
  bool publish_discovery_bytes(std::span<const std::uint8_t> serialized);
  // Tests: while set, every ros_discovery_info publish in this process fails, as when DDS
  // refuses the write, so that callers' rollback can be shown.
  static void fail_publishing_for_test(bool fail);

  // Moves what discovery has delivered since the last call into `cache` (watch_graph only).
  void drain(GraphCache& cache);

 private:
  Participant() = default;
  bool init(const ParticipantOptions& options, std::string& error);
  dds_entity_t topic_for(const std::string& dds_topic, const std::string& dds_type, std::string& error);
  [[nodiscard]] bool has_room_for_endpoint(const std::string& dds_topic) const;
  void drain_participants(GraphCache& cache);
  void drain_endpoints(dds_entity_t reader, EndpointKind kind, GraphCache& cache);
  void drain_discovery_info(GraphCache& cache);

  struct Topic {
    dds_entity_t entity = 0;
    std::string type;
  };

  bool joined_ = false;  // its domain (domain.hpp), left after the participant is deleted
  std::uint32_t domain_id_ = 0;
  dds_entity_t participant_ = 0;
  Gid gid_;
  std::string enclave_;
  std::string endpoint_user_data_;
  GidLayout layout_ = GidLayout::Bytes16;
  ddsi_sertype* discovery_type_ = nullptr;  // owned by the topic; needed to make samples
  dds_entity_t discovery_writer_ = 0;
  dds_entity_t discovery_reader_ = 0;
  dds_entity_t participant_reader_ = 0;
  dds_entity_t publication_reader_ = 0;
  dds_entity_t subscription_reader_ = 0;
  std::map<std::string, Topic> topics_;
  std::size_t children_ = 0;  // the entities that hold a reference to the participant
  // Built-in samples that announce a departure may carry no key: their instance handle tells.
  std::unordered_map<dds_instance_handle_t, Gid> participant_handles_;
  std::unordered_map<dds_instance_handle_t, Gid> endpoint_handles_;
};

Gid gid_of(dds_entity_t entity);

// What DDS has made of a reader's or writer's counterparts: how many it is matched with now, and
// how many it refused for their QoS (the requested-versus-offered rule), with the policy that
// refused the last one ("reliability", "deadline" ...). Nothing when the entity is not one.
struct MatchStatus {
  std::uint32_t matched = 0;
  std::uint32_t refused = 0;
  std::string last_refused_by;  // empty while none was refused
};
std::optional<MatchStatus> match_status(dds_entity_t entity, EndpointKind kind);

}  // namespace vellumor::dds
