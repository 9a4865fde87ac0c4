#include "graph_cache.hpp"

#include <algorithm>
#include <functional>

#include "ros_names.hpp"

namespace vellumor::dds {

namespace {

void erase_gid(std::vector<Gid>& gids, const Gid& gid) {
  const auto it = std::find(gids.begin(), gids.end(), gid);
  if (it != gids.end()) gids.erase(it);
}

NamesAndTypes to_sorted_names_and_types(std::map<std::string, std::vector<std::string>>&& grouped) {
  NamesAndTypes out;
  out.reserve(grouped.size());
  for (auto& [name, types] : grouped) {
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    out.emplace_back(name, std::move(types));
  }
  return out;
}

// Which of a node's endpoints a by-node query reports, and under what name.
std::optional<std::string> node_query_name(NodeQuery query, const DiscoveredEndpoint& endpoint,
                                           bool demangle) {
  const bool wants_writer = query == NodeQuery::Publishers;
  if ((endpoint.kind == EndpointKind::Writer) != wants_writer) return std::nullopt;
  const auto ros = demangle_topic(endpoint.topic);
  if (!ros) return std::nullopt;
  switch (query) {
    case NodeQuery::Publishers:
    case NodeQuery::Subscribers:
      if (ros->kind != RosTopicKind::Topic) return std::nullopt;
      return demangle ? ros->name : endpoint.topic;
    case NodeQuery::Services:
      if (ros->kind != RosTopicKind::ServiceRequest) return std::nullopt;
      return ros->name;
    case NodeQuery::Clients:
      if (ros->kind != RosTopicKind::ServiceReply) return std::nullopt;
      return ros->name;
  }
  return std::nullopt;
}

}  // namespace

std::size_t GraphCache::NodeKeyHash::operator()(const NodeKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.first);
  return a ^ (std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

GraphCache::Participant* GraphCache::find_or_create_participant(const Gid& gid) {
  const auto it = participants_.find(gid);
  if (it != participants_.end()) return &it->second;
  if (unseen_participants_ >= kMaxUnseenParticipants) return nullptr;
  ++unseen_participants_;
  return &participants_[gid];
}

void GraphCache::add_participant(const Gid& gid, std::string enclave) {
  auto it = participants_.find(gid);
  if (it == participants_.end()) {
    it = participants_.emplace(gid, Participant{}).first;
  } else if (!it->second.live) {
    --unseen_participants_;
  }
  it->second.live = true;
  it->second.enclave = std::move(enclave);
}

void GraphCache::remove_participant(const Gid& gid) {
  const auto it = participants_.find(gid);
  if (it == participants_.end()) return;
  unindex_nodes(gid, it->second);
  for (const Gid& endpoint : it->second.endpoints) erase_endpoint(endpoint, false);
  if (!it->second.live) --unseen_participants_;
  participants_.erase(it);
}

void GraphCache::add_endpoint(DiscoveredEndpoint endpoint) {
  if (endpoints_.count(endpoint.gid) != 0) erase_endpoint(endpoint.gid, true);
  Topic& topic = topics_[endpoint.topic];
  (endpoint.kind == EndpointKind::Writer ? topic.writers : topic.readers).push_back(endpoint.gid);
  ++topic.type_counts[endpoint.type];
  if (Participant* participant = find_or_create_participant(endpoint.participant)) {
    participant->endpoints.push_back(endpoint.gid);
  }
  const Gid gid = endpoint.gid;
  endpoints_.emplace(gid, std::move(endpoint));
}

void GraphCache::remove_endpoint(const Gid& gid) { erase_endpoint(gid, true); }

void GraphCache::erase_endpoint(const Gid& gid, bool unlink_from_participant) {
  const auto it = endpoints_.find(gid);
  if (it == endpoints_.end()) return;
  const DiscoveredEndpoint& endpoint = it->second;
  const auto topic_it = topics_.find(endpoint.topic);
  if (topic_it != topics_.end()) {
    Topic& topic = topic_it->second;
    erase_gid(endpoint.kind == EndpointKind::Writer ? topic.writers : topic.readers, gid);
    const auto type_it = topic.type_counts.find(endpoint.type);
    if (type_it != topic.type_counts.end() && --type_it->second == 0) topic.type_counts.erase(type_it);
    if (topic.writers.empty() && topic.readers.empty()) topics_.erase(topic_it);
  }
  if (unlink_from_participant) {
    const auto participant = participants_.find(endpoint.participant);
    if (participant != participants_.end()) erase_gid(participant->second.endpoints, gid);
  }
  endpoints_.erase(it);
}

void GraphCache::update_participant_entities(ParticipantEntities entities) {
  Participant* participant = find_or_create_participant(entities.gid);
  if (participant == nullptr) return;
  unindex_nodes(entities.gid, *participant);
  participant->nodes = std::move(entities.nodes);
  participant->node_of_endpoint.clear();
  for (std::size_t i = 0; i < participant->nodes.size(); ++i) {
    for (const auto* gids : {&participant->nodes[i].reader_gids, &participant->nodes[i].writer_gids}) {
      for (const Gid& gid : *gids) participant->node_of_endpoint.emplace(gid, i);
    }
  }
  index_nodes(entities.gid, *participant);
}

void GraphCache::index_nodes(const Gid& participant_gid, const Participant& participant) {
  for (std::size_t i = 0; i < participant.nodes.size(); ++i) {
    const NodeEntities& node = participant.nodes[i];
    nodes_by_key_[NodeKey{node.node_namespace, node.node_name}].push_back(NodeRef{participant_gid, i});
  }
}

void GraphCache::unindex_nodes(const Gid& participant_gid, const Participant& participant) {
  for (const NodeEntities& node : participant.nodes) {
    const auto it = nodes_by_key_.find(NodeKey{node.node_namespace, node.node_name});
    if (it == nodes_by_key_.end()) continue;
    auto& refs = it->second;
    refs.erase(std::remove_if(refs.begin(), refs.end(),
                              [&](const NodeRef& ref) { return ref.participant == participant_gid; }),
               refs.end());
    if (refs.empty()) nodes_by_key_.erase(it);
  }
}

std::vector<NodeListing> GraphCache::node_listing() const {
  std::vector<NodeListing> out;
  for (const auto& [gid, participant] : participants_) {
    if (!participant.live) continue;
    for (const NodeEntities& node : participant.nodes) {
      out.push_back(NodeListing{node.node_name, node.node_namespace, participant.enclave});
    }
  }
  return out;
}

const NodeEntities* GraphCache::first_node(std::string_view name, std::string_view node_namespace,
                                           Gid& participant_gid) const {
  const auto it = nodes_by_key_.find(NodeKey{std::string(node_namespace), std::string(name)});
  if (it == nodes_by_key_.end()) return nullptr;
  // Two nodes of one name: the first in listing order answers, as in the node listing.
  const NodeEntities* found = nullptr;
  for (const NodeRef& ref : it->second) {
    const auto participant = participants_.find(ref.participant);
    if (participant == participants_.end() || !participant->second.live) continue;
    if (found == nullptr || ref.participant < participant_gid) {
      found = &participant->second.nodes[ref.index];
      participant_gid = ref.participant;
    }
  }
  return found;
}

void GraphCache::collect_node_endpoints(NodeQuery query, bool demangle, const std::vector<Gid>& gids,
                                        std::map<std::string, std::vector<std::string>>& out) const {
  // Like rmw, a node owns whatever endpoints its sample lists, of any participant.
  for (const Gid& gid : gids) {
    const auto it = endpoints_.find(gid);
    if (it == endpoints_.end()) continue;
    const DiscoveredEndpoint& endpoint = it->second;
    auto name = node_query_name(query, endpoint, demangle);
    if (!name) continue;
    auto& types = out[std::move(*name)];
    if (query == NodeQuery::Services || query == NodeQuery::Clients) {
      if (auto type = demangle_service_type(endpoint.type)) types.push_back(std::move(*type));
    } else {
      types.push_back(demangle ? demangle_message_type(endpoint.type) : endpoint.type);
    }
  }
}

std::optional<NamesAndTypes> GraphCache::names_and_types_by_node(NodeQuery query, std::string_view name,
                                                                 std::string_view node_namespace,
                                                                 bool demangle) const {
  Gid participant_gid;
  const NodeEntities* node = first_node(name, node_namespace, participant_gid);
  if (node == nullptr) return std::nullopt;
  std::map<std::string, std::vector<std::string>> grouped;
  collect_node_endpoints(query, demangle,
                         query == NodeQuery::Publishers ? node->writer_gids : node->reader_gids, grouped);
  return to_sorted_names_and_types(std::move(grouped));
}

NamesAndTypes GraphCache::topic_names_and_types(bool demangle) const {
  std::map<std::string, std::vector<std::string>> grouped;
  for (const auto& [dds_name, topic] : topics_) {
    const auto ros = demangle_topic(dds_name);
    if (!ros || ros->kind != RosTopicKind::Topic) continue;
    auto& types = grouped[demangle ? ros->name : dds_name];
    for (const auto& [type, count] : topic.type_counts) {
      types.push_back(demangle ? demangle_message_type(type) : type);
    }
  }
  return to_sorted_names_and_types(std::move(grouped));
}

NamesAndTypes GraphCache::service_names_and_types() const {
  std::map<std::string, std::vector<std::string>> grouped;
  for (const auto& [dds_name, topic] : topics_) {
    const auto ros = demangle_topic(dds_name);
    if (!ros || ros->kind == RosTopicKind::Topic) continue;
    auto& types = grouped[ros->name];
    for (const auto& [type, count] : topic.type_counts) {
      if (auto service_type = demangle_service_type(type)) types.push_back(std::move(*service_type));
    }
  }
  return to_sorted_names_and_types(std::move(grouped));
}

std::vector<EndpointListing> GraphCache::endpoints_by_topic(EndpointKind kind,
                                                            std::string_view dds_topic) const {
  std::vector<EndpointListing> out;
  const auto topic = topics_.find(std::string(dds_topic));
  if (topic == topics_.end()) return out;
  const auto& gids = kind == EndpointKind::Writer ? topic->second.writers : topic->second.readers;
  out.reserve(gids.size());
  for (const Gid& gid : gids) {
    const DiscoveredEndpoint& endpoint = endpoints_.at(gid);
    EndpointListing listing{std::string(kUnknownNodeName), std::string(kUnknownNodeNamespace),
                            demangle_message_type(endpoint.type), gid, endpoint.qos};
    const auto participant = participants_.find(endpoint.participant);
    if (participant != participants_.end()) {
      const auto owner = participant->second.node_of_endpoint.find(gid);
      if (owner != participant->second.node_of_endpoint.end()) {
        const NodeEntities& node = participant->second.nodes[owner->second];
        listing.node_name = node.node_name;
        listing.node_namespace = node.node_namespace;
      }
    }
    out.push_back(std::move(listing));
  }
  return out;
}

}  // namespace vellumor::dds
