/*
 * Keeps a changing set of ROS nodes present on a DDS graph. Adding or removing a node or endpoint
 * edits the node list, creates or deletes the DDS readers and writers behind it, and announces the
 * enclave's whole node list again. The node list and the participants, grouped by enclave, are the
 * state the methods share. Additions create endpoints before announcing them, while removals
 * announce first and delete afterwards. If creating or announcing fails, the lists are put back
 * and the error text is returned; an empty string means success.
 */
#include "peer.hpp"

#include <algorithm>

#include "ros_names.hpp"

namespace vellumor::graph_peer {

namespace {

// Gathers the call operators of several lambdas into one overload set, so std::visit picks the
// lambda by the command's type. A command type that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The root namespace is dropped to avoid a double slash: "/" and "talker" give "/talker",
// "/robot1" and "lidar" give "/robot1/lidar".
std::string describe(const NodeRef& node) {
  return (node.node_namespace == "/" ? "" : node.node_namespace) + "/" + node.name;
}

// The DDS topic an endpoint's reader or writer uses: a server reads requests and writes replies.
std::string dds_topic_of(const EndpointSpec& spec, dds::EndpointKind kind) {
  using dds::RosTopicKind;
  // Publishers and subscriptions keep this value. The choices for services must agree with the
  // parts in create_endpoint, or matches() would report the wrong topic.
  RosTopicKind topic = RosTopicKind::Topic;
  if (spec.role == EndpointRole::Server)
    topic = kind == dds::EndpointKind::Reader ? RosTopicKind::ServiceRequest : RosTopicKind::ServiceReply;
  if (spec.role == EndpointRole::Client)
    topic = kind == dds::EndpointKind::Writer ? RosTopicKind::ServiceRequest : RosTopicKind::ServiceReply;
  return dds::mangle_topic(topic, spec.name);
}

}  // namespace

std::string Peer::apply(const Command& command) {
  return std::visit(
      Overloaded{
          [&](const AddNode& c) { return add_node(c.node); },
          [&](const AddEndpoints& c) { return add_endpoints(c.node, c.endpoints); },
          [&](const RemoveNode& c) { return remove_node(c.node); },
          [&](const RemoveEndpoint& c) { return remove_endpoint(c.node, c.role, c.name); },
          [&](const PublishDiscoveryBytes& c) { return publish_discovery_bytes(c.enclave, c.bytes); },
          [&](const Quit&) { return std::string(); },
          [&](const Matches&) { return std::string(); },
      },
      command);
}

// Returns the enclave's first participant that can use the topic with this type, or appends a new
// one. Null means creation failed, with the reason left in error. Endpoints keep the returned
// pointer, which stays good while the vector grows because the vector holds owning pointers, not
// the participants themselves.
dds::Participant* Peer::participant_for(const std::string& enclave, const std::string& dds_topic,
                                        const std::string& dds_type, std::string& error) {
  auto& participants = participants_[enclave];
  for (const auto& participant : participants) {
    if (participant->can_use_topic(dds_topic, dds_type)) return participant.get();
  }
  auto created =
      dds::Participant::create(dds::ParticipantOptions{domain_id_, enclave, layout_, false}, error);
  if (!created) return nullptr;
  participants.push_back(std::move(created));
  return participants.back().get();
}

std::string Peer::create_endpoint(const std::string& enclave, const EndpointSpec& spec, Endpoint& out) {
  using dds::EndpointKind;
  using dds::RosTopicKind;
  struct Part {
    EndpointKind kind;
    RosTopicKind topic;
  };
  std::vector<Part> parts;
  switch (spec.role) {
    case EndpointRole::Publisher: parts = {{EndpointKind::Writer, RosTopicKind::Topic}}; break;
    case EndpointRole::Subscription: parts = {{EndpointKind::Reader, RosTopicKind::Topic}}; break;
    // A server reads requests and writes replies; a client the other way round.
    case EndpointRole::Server:
      parts = {{EndpointKind::Reader, RosTopicKind::ServiceRequest},
               {EndpointKind::Writer, RosTopicKind::ServiceReply}};
      break;
    case EndpointRole::Client:
      parts = {{EndpointKind::Writer, RosTopicKind::ServiceRequest},
               {EndpointKind::Reader, RosTopicKind::ServiceReply}};
      break;
  }
  out.spec = spec;
  // The participant is looked up for each part, so the two halves of a service may sit on
  // different ones; Placed therefore records which.
  for (const Part& part : parts) {
    const std::string topic = dds::mangle_topic(part.topic, spec.name);
    const std::string type = part.topic == RosTopicKind::Topic
                                 ? dds::mangle_message_type(spec.type)
                                 : dds::mangle_service_type(spec.type, part.topic);
    std::string error;
    dds::Participant* participant = participant_for(enclave, topic, type, error);
    const auto endpoint = participant == nullptr
                              ? std::nullopt
                              : participant->create_endpoint(part.kind, topic, type, spec.qos, error);
    // When the second half of a service fails, out already holds the first, which is deleted here.
    // The deleted entry stays in out, so callers must discard it on error, as both do.
    if (!endpoint) {
      delete_endpoint(out);
      return error;
    }
    (part.kind == EndpointKind::Reader ? out.readers : out.writers).push_back(Placed{participant, *endpoint});
  }
  return {};
}

// Deletes the DDS entities only; the node list and the announcement are the caller's concern.
void Peer::delete_endpoint(const Endpoint& endpoint) {
  for (const auto& placed : endpoint.readers) placed.participant->delete_endpoint(placed.endpoint.entity);
  for (const auto& placed : endpoint.writers) placed.participant->delete_endpoint(placed.endpoint.entity);
}

// Builds the message from nodes_ as it stands, so callers must edit the list first. The enclave's
// first participant speaks for all its nodes, including those with endpoints on later
// participants. An enclave without nodes announces an empty list; one without participants returns
// false.
bool Peer::publish(const std::string& enclave) {
  const auto it = participants_.find(enclave);
  if (it == participants_.end() || it->second.empty()) return false;
  dds::Participant& announcer = *it->second.front();
  dds::ParticipantEntities entities;
  entities.gid = announcer.gid();
  for (const Node& node : nodes_) {
    if (node.enclave != enclave) continue;
    dds::NodeEntities entry{node.node_namespace, node.name, {}, {}};
    for (const Endpoint& endpoint : node.endpoints) {
      for (const auto& reader : endpoint.readers) entry.reader_gids.push_back(reader.endpoint.gid);
      for (const auto& writer : endpoint.writers) entry.writer_gids.push_back(writer.endpoint.gid);
    }
    entities.nodes.push_back(std::move(entry));
  }
  return announcer.publish_entities(entities);
}

// The pointer leads into the list and lasts until that node is removed. If two nodes share a name
// and namespace, the first is found.
Peer::Node* Peer::find_node(const NodeRef& ref) {
  const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& node) {
    return node.name == ref.name && node.node_namespace == ref.node_namespace;
  });
  return it == nodes_.end() ? nullptr : &*it;
}

Peer::ParticipantCounts Peer::participant_counts() const {
  ParticipantCounts counts;
  for (const auto& [enclave, participants] : participants_) counts[enclave] = participants.size();
  return counts;
}

// Undoes participant creation. Participants are only ever appended between the two calls, so a
// count per enclave is enough: with "/" at 1 before, and "/" at 2 and "/a" at 1 now, "/" is cut to
// 1 and "/a" is erased. Endpoints on the dropped participants must be deleted first.
void Peer::drop_participants_since(const ParticipantCounts& before) {
  for (auto it = participants_.begin(); it != participants_.end();) {
    const auto kept = before.find(it->first);
    if (kept == before.end()) {
      it = participants_.erase(it);
      continue;
    }
    it->second.resize(kept->second);
    ++it;
  }
}

std::string Peer::add_node(const NodeSpec& spec) {
  const ParticipantCounts before = participant_counts();
  std::string error;
  Node node{spec.name, spec.node_namespace, spec.enclave, {}};
  // Asked for even when the node has no endpoints, because publish needs a participant to speak
  // for the enclave.
  if (participant_for(spec.enclave, {}, {}, error) != nullptr) {
    for (const EndpointSpec& endpoint_spec : spec.endpoints) {
      Endpoint endpoint;
      error = create_endpoint(spec.enclave, endpoint_spec, endpoint);
      if (!error.empty()) break;
      node.endpoints.push_back(std::move(endpoint));
    }
  }
  if (error.empty()) {
    nodes_.push_back(std::move(node));
    if (publish(spec.enclave)) return {};
    error = "cannot publish ros_discovery_info";
    // Taken back out of the list so that the cleanup below serves both kinds of failure.
    node = std::move(nodes_.back());
    nodes_.pop_back();
  }
  for (const Endpoint& created : node.endpoints) delete_endpoint(created);
  drop_participants_since(before);
  return error;
}

std::string Peer::add_endpoints(const NodeRef& ref, const std::vector<EndpointSpec>& endpoints) {
  Node* node = find_node(ref);
  if (node == nullptr) return "no node " + describe(ref);
  const ParticipantCounts before = participant_counts();
  // Marks where the new endpoints start, so that a failure removes them all: with 2 present and
  // the third new one failing, indexes 2 and 3 are deleted and the list returns to 2.
  const std::size_t kept = node->endpoints.size();
  std::string error;
  for (const EndpointSpec& spec : endpoints) {
    Endpoint endpoint;
    error = create_endpoint(node->enclave, spec, endpoint);
    if (!error.empty()) break;
    node->endpoints.push_back(std::move(endpoint));
  }
  if (error.empty()) {
    if (publish(node->enclave)) return {};
    error = "cannot publish ros_discovery_info";
  }
  for (std::size_t i = kept; i < node->endpoints.size(); ++i) delete_endpoint(node->endpoints[i]);
  node->endpoints.resize(kept);
  drop_participants_since(before);
  return error;
}

std::string Peer::remove_node(const NodeRef& ref) {
  const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& node) {
    return node.name == ref.name && node.node_namespace == ref.node_namespace;
  });
  if (it == nodes_.end()) return "no node " + describe(ref);
  // Withdraw the node before its endpoints, so peers never list it without them.
  const auto next = std::next(it);
  std::list<Node> removed;
  // Splicing moves the list element itself, so publish no longer sees the node, yet its endpoints
  // remain at hand for deletion. On failure it goes back before next, its old place.
  removed.splice(removed.begin(), nodes_, it);
  const Node& node = removed.front();
  if (!publish(node.enclave)) {
    nodes_.splice(next, removed);
    return "cannot publish ros_discovery_info";
  }
  for (const Endpoint& endpoint : node.endpoints) delete_endpoint(endpoint);
  return {};
}

std::string Peer::remove_endpoint(const NodeRef& ref, EndpointRole role, const std::string& name) {
  Node* node = find_node(ref);
  if (node == nullptr) return "no node " + describe(ref);
  const auto it = std::find_if(node->endpoints.begin(), node->endpoints.end(), [&](const Endpoint& endpoint) {
    return endpoint.spec.role == role && endpoint.spec.name == name;
  });
  if (it == node->endpoints.end()) return "node " + describe(ref) + " has no such endpoint on " + name;
  // Kept as an index because erase invalidates the iterator; a failed announcement puts the
  // endpoint back at the same place.
  const auto position = it - node->endpoints.begin();
  Endpoint endpoint = std::move(*it);
  node->endpoints.erase(it);
  if (!publish(node->enclave)) {
    node->endpoints.insert(node->endpoints.begin() + position, std::move(endpoint));
    return "cannot publish ros_discovery_info";
  }
  delete_endpoint(endpoint);
  return {};
}

// Sends the given bytes in place of a list built from nodes_, which stays unchanged. A participant
// created for this remains afterwards, even if sending fails.
std::string Peer::publish_discovery_bytes(const std::string& enclave,
                                          const std::vector<std::uint8_t>& bytes) {
  std::string error;
  dds::Participant* participant = participant_for(enclave, {}, {}, error);
  if (participant == nullptr) return error;
  return participant->publish_discovery_bytes(bytes) ? std::string() : "cannot publish ros_discovery_info";
}

std::vector<std::string> Peer::matches() const {
  // Indexed by the numeric value of EndpointRole, so the order must follow that enum.
  static constexpr const char* kRoles[] = {"pub", "sub", "srv", "cli"};
  std::vector<std::string> lines;
  for (const Node& node : nodes_) {
    const std::string node_name = describe(NodeRef{node.name, node.node_namespace});
    for (const Endpoint& endpoint : node.endpoints) {
      const std::string prefix =
          node_name + ' ' + kRoles[static_cast<int>(endpoint.spec.role)] + ' ' + endpoint.spec.name + ' ';
      const auto report = [&](const Placed& placed, dds::EndpointKind kind) {
        const auto status = dds::match_status(placed.endpoint.entity, kind);
        // An endpoint whose status cannot be read gets no line.
        if (!status) return;
        std::string line = prefix + dds_topic_of(endpoint.spec, kind) +
                           " matched=" + std::to_string(status->matched) +
                           " refused=" + std::to_string(status->refused);
        if (!status->last_refused_by.empty()) line += " refused_by=" + status->last_refused_by;
        lines.push_back(std::move(line));
      };
      for (const Placed& placed : endpoint.readers) report(placed, dds::EndpointKind::Reader);
      for (const Placed& placed : endpoint.writers) report(placed, dds::EndpointKind::Writer);
    }
  }
  return lines;
}

// Empties the node list first, so that each enclave announces no nodes before their endpoints go.
// A failed announcement does not stop the departure. Participants are cleared last, since deleting
// an endpoint goes through the pointer to its participant.
void Peer::leave() {
  std::list<Node> leaving = std::move(nodes_);
  nodes_.clear();
  for (const auto& [enclave, participants] : participants_) publish(enclave);
  for (const Node& node : leaving) {
    for (const Endpoint& endpoint : node.endpoints) delete_endpoint(endpoint);
  }
  participants_.clear();
}

}  // namespace vellumor::graph_peer
