#pragma once
// The running graph-peer: ROS 2 nodes on DDS with the endpoints they were given, one DDS
// participant per enclave, each announcing its nodes on ros_discovery_info.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery_info.hpp"
#include "participant.hpp"
#include "peer_command.hpp"

namespace vellumor::graph_peer {

class Peer {
 public:
  Peer(std::uint32_t domain_id, dds::GidLayout layout) : domain_id_(domain_id), layout_(layout) {}
  ~Peer() { leave(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Each returns an error message, empty on success; a failed command changes nothing.
  std::string apply(const Command& command);
  std::string add_node(const NodeSpec& spec);
  std::string add_endpoints(const NodeRef& node, const std::vector<EndpointSpec>& endpoints);
  std::string remove_node(const NodeRef& node);
  std::string remove_endpoint(const NodeRef& node, EndpointRole role, const std::string& name);
  std::string publish_discovery_bytes(const std::string& enclave, const std::vector<std::uint8_t>& bytes);

  // One line for each DDS reader and writer of every node, in creation order:
  // "NODE ROLE NAME DDS_TOPIC matched=N refused=M[ refused_by=POLICY]" (README.md).
  [[nodiscard]] std::vector<std::string> matches() const;

  // Withdraws every node, then its endpoints and participants, as a ROS 2 process does on exit.
  void leave();

 private:
  struct Placed {
    dds::Participant* participant;
    dds::LocalEndpoint endpoint;
  };
  struct Endpoint {
    EndpointSpec spec;
    std::vector<Placed> readers;
    std::vector<Placed> writers;
  };
  struct Node {
    std::string name;
    std::string node_namespace;
    std::string enclave;
    std::vector<Endpoint> endpoints;
  };

  // The enclave's first participant announces its nodes. DDS gives a topic name one type per
  // participant, so an endpoint using a second type goes to a further participant of the enclave.
  dds::Participant* participant_for(const std::string& enclave, const std::string& dds_topic,
                                    const std::string& dds_type, std::string& error);
  std::string create_endpoint(const std::string& enclave, const EndpointSpec& spec, Endpoint& out);
  static void delete_endpoint(const Endpoint& endpoint);
  bool publish(const std::string& enclave);
  Node* find_node(const NodeRef& ref);
  // How many participants each enclave has, to drop the ones a failed command created.
  using ParticipantCounts = std::map<std::string, std::size_t>;
  [[nodiscard]] ParticipantCounts participant_counts() const;
  void drop_participants_since(const ParticipantCounts& before);

  std::uint32_t domain_id_;
  dds::GidLayout layout_;
  std::map<std::string, std::vector<std::unique_ptr<dds::Participant>>> participants_;  // by enclave
  std::list<Node> nodes_;                                                               // in creation order
};

}  // namespace vellumor::graph_peer
