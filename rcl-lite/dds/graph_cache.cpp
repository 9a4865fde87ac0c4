/*
 * Holds what discovery has reported about participants, endpoints, topics and nodes, and answers
 * graph queries from it. Endpoint announcements are filed by topic and type, while participants'
 * samples tell which node owns which endpoint GID. Either may come first, so both can create a
 * participant entry that stays out of the node listing until add_participant marks it live.
 * Indexes and endpoints keep raw pointers into the maps, so a removal undoes index entries before
 * the element they point at goes. Queries fill the caller's vector with views into this state,
 * which a later change may leave dangling; the overloads that return values copy into strings. No
 * lock is taken here.
 */
#include "graph_cache.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "ros_names.hpp"

namespace vellumor::dds {

namespace {

// Removes the first match and keeps the order of the rest; a GID that is not there is ignored.
void erase_gid(std::vector<Gid>& gids, const Gid& gid) {
  const auto it = std::find(gids.begin(), gids.end(), gid);
  if (it != gids.end()) gids.erase(it);
}

// Orders by name, then an entry without a type before those with one, then by type. Equal names
// end up adjacent, which to_names_and_types needs for its grouping.
bool name_type_less(const NameTypeView& a, const NameTypeView& b) {
  if (a.name != b.name) return a.name < b.name;
  if (a.has_type != b.has_type) return !a.has_type;
  return a.type < b.type;
}

// Sorts views[first...] and drops repeats there.
void sort_unique_from(NameTypeViews& views, std::size_t first) {
  // Entries before `first` belong to names already finished and stay untouched, so a listing can
  // tidy one name at a time.
  const auto begin = views.begin() + static_cast<std::ptrdiff_t>(first);
  if (views.end() - begin < 2) return;
  // A node's few endpoints mostly come in order already.
  if (!std::is_sorted(begin, views.end(), name_type_less)) std::sort(begin, views.end(), name_type_less);
  // std::unique only drops neighbouring repeats, hence the sort before it.
  views.erase(std::unique(begin, views.end()), views.end());
}

// Together with std::equal_to<>, is_transparent lets the topic map be searched by string_view
// without building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A node's name and namespace, found by views without building strings.
struct NodeKey {
  std::string node_namespace;
  std::string name;
};
// Borrows its strings, so it serves for lookups only; the map stores the owning NodeKey.
struct NodeKeyView {
  std::string_view node_namespace;
  std::string_view name;
};
// A lookup by view finds a stored key only if both forms hash alike, so the owning overload
// forwards to the view one.
struct NodeKeyHash {
  using is_transparent = void;
  std::size_t operator()(const NodeKeyView& key) const noexcept {
    const std::size_t a = std::hash<std::string_view>{}(key.node_namespace);
    // The mix depends on the order of the two parts, so swapping name and namespace gives another
    // hash in general; a plain XOR would make them collide.
    return a ^ (std::hash<std::string_view>{}(key.name) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
  std::size_t operator()(const NodeKey& key) const noexcept {
    return (*this)(NodeKeyView{key.node_namespace, key.name});
  }
};
// Turns either key form into views before comparing, so stored keys and lookup views can be mixed
// freely.
struct NodeKeyEqual {
  using is_transparent = void;
  static NodeKeyView view(const NodeKey& key) { return {key.node_namespace, key.name}; }
  static NodeKeyView view(const NodeKeyView& key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a).name == view(b).name && view(a).node_namespace == view(b).node_namespace;
  }
};

}  // namespace

// Everything a query answers is worked out when discovery reports it: the ROS name of each DDS
// topic, the demangled forms of each type, which endpoints a topic has. A query then only looks
// up and hands out views.
struct GraphCache::State {
  // One DDS type used on a topic, with its ROS spellings.
  struct TopicType {
    // How many endpoints use this type on this topic, writers and readers together; the type is
    // dropped when it falls to zero.
    std::size_t endpoints = 0;
    std::string message_type;                 // as a message type ("pkg/msg/T", or unchanged)
    std::optional<std::string> service_type;  // as a service type, when it is one
  };
  struct Topic {
    std::optional<RosTopic> ros;  // nothing for a DDS topic that is no ROS topic
    std::vector<Gid> writers;
    std::vector<Gid> readers;
    std::map<std::string, TopicType, std::less<>> types;  // by DDS type name
  };
  using TopicEntry = std::pair<const std::string, Topic>;
  // ROS topics (or services) in the order of their ROS names; the DDS topics of one service (its
  // request and reply topics) next to each other.
  struct ByRosName {
    // The address breaks ties between equal ROS names; without it the set would take a service's
    // second DDS topic for a repeat and drop it. The comparison reads `ros` unchecked, so only
    // topics that have one may be inserted.
    bool operator()(const TopicEntry* a, const TopicEntry* b) const {
      const int order = a->second.ros->name.compare(b->second.ros->name);
      return order != 0 ? order < 0 : std::less<const TopicEntry*>{}(a, b);
    }
  };
  using RosIndex = std::set<const TopicEntry*, ByRosName>;
  // Requires `topic.ros` to be set. Both service kinds, request and reply, share one index.
  RosIndex& index_of(const Topic& topic) {
    return topic.ros->kind == RosTopicKind::Topic ? ros_topics : ros_services;
  }

  struct Participant;
  struct Endpoint {
    DiscoveredEndpoint discovered;
    // All three live as long as the endpoint: a topic and a type go only with their last endpoint,
    // a participant takes its endpoints with it, and map nodes do not move. The participant is
    // null when it was not known (and could not be kept) when the endpoint came.
    const Topic* topic = nullptr;
    const TopicType* type = nullptr;
    const Participant* participant = nullptr;
  };
  // An entry with `live` false was created by an endpoint or a sample that came before the
  // participant itself.
  struct Participant {
    bool live = false;  // seen in DCPSParticipant and not gone
    std::string enclave;
    std::vector<NodeEntities> nodes;
    // Indexes into `nodes`, so it has to be rebuilt whenever that vector is replaced.
    std::unordered_map<Gid, std::size_t, GidHash> node_of_endpoint;  // GID -> index in nodes
    std::vector<Gid> endpoints;                                      // from discovery, for removal
  };
  // Points into `participants`, whose map nodes do not move. It must be unindexed before the
  // participant's nodes are replaced or the participant is erased, or `index` and `entry` would
  // refer to something gone.
  struct NodeRef {
    Gid participant;
    const Participant* entry = nullptr;  // indexed and unindexed with the participant's nodes
    std::size_t index = 0;
  };

  Participant* find_or_create_participant(const Gid& gid);
  void index_nodes(const Gid& participant_gid, const Participant& participant);
  void unindex_nodes(const Gid& participant_gid, const Participant& participant);
  void erase_endpoint(const Gid& gid, bool unlink_from_participant);
  [[nodiscard]] const NodeEntities* first_node(std::string_view name, std::string_view node_namespace) const;
  [[nodiscard]] const NodeEntities* owner_of(const Endpoint& endpoint) const;

  std::map<Gid, Participant> participants;  // ordered: the node listing is reproducible
  // Number of entries in `participants` that are not live. It is kept in step by hand wherever an
  // entry is created, becomes live or is removed, and it limits how many such entries may exist.
  std::size_t unseen_participants = 0;
  std::unordered_map<Gid, Endpoint, GidHash> endpoints;
  std::unordered_map<std::string, Topic, StringHash, std::equal_to<>> topics;  // by DDS topic name
  RosIndex ros_topics;  // the listings walk these, so they need no sorting
  RosIndex ros_services;
  // One key can hold several refs, since nodes of different participants, or even of one, may
  // share a name.
  std::unordered_map<NodeKey, std::vector<NodeRef>, NodeKeyHash, NodeKeyEqual> nodes_by_key;
};

GraphCache::GraphCache() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, as the unique_ptr needs that to delete it.
GraphCache::~GraphCache() = default;

// Counts participants that are not live yet as well.
std::size_t GraphCache::participant_count() const { return state_->participants.size(); }
std::size_t GraphCache::endpoint_count() const { return state_->endpoints.size(); }

// Returns null when the participant is new and the limit on unseen ones is reached. Known
// participants are still found at the limit.
GraphCache::State::Participant* GraphCache::State::find_or_create_participant(const Gid& gid) {
  const auto it = participants.find(gid);
  if (it != participants.end()) return &it->second;
  if (unseen_participants >= kMaxUnseenParticipants) return nullptr;
  // The new entry starts with `live` false, so it counts as unseen.
  ++unseen_participants;
  return &participants[gid];
}

// Not subject to the limit on unseen participants. Nodes and endpoints gathered before the
// participant was seen are kept, and a repeated call only replaces the enclave.
void GraphCache::add_participant(const Gid& gid, std::string enclave) {
  auto it = state_->participants.find(gid);
  if (it == state_->participants.end()) {
    it = state_->participants.emplace(gid, State::Participant{}).first;
  } else if (!it->second.live) {
    // The entry existed only through its endpoints or sample; it turns live below and leaves the
    // unseen count.
    --state_->unseen_participants;
  }
  it->second.live = true;
  it->second.enclave = std::move(enclave);
}

void GraphCache::remove_participant(const Gid& gid) {
  const auto it = state_->participants.find(gid);
  if (it == state_->participants.end()) return;
  // Needs the node names still in the entry, so it runs before the entry is erased.
  state_->unindex_nodes(gid, it->second);
  // Passing false leaves the participant's endpoint list alone; erasing from it would invalidate
  // this very loop.
  for (const Gid& endpoint : it->second.endpoints) state_->erase_endpoint(endpoint, false);
  if (!it->second.live) --state_->unseen_participants;
  state_->participants.erase(it);
}

void GraphCache::add_endpoint(DiscoveredEndpoint endpoint) {
  // A GID announced again replaces its earlier endpoint. Otherwise the topic would list it twice
  // and the type's count would never return to zero.
  if (state_->endpoints.count(endpoint.gid) != 0) state_->erase_endpoint(endpoint.gid, true);
  auto topic_it = state_->topics.find(endpoint.topic);
  if (topic_it == state_->topics.end()) {
    topic_it =
        state_->topics.emplace(endpoint.topic, State::Topic{demangle_topic(endpoint.topic), {}, {}, {}})
            .first;
    // Done once the entry is in the map, as the index stores its address. An unordered_map keeps
    // its elements in place when it rehashes, so the pointer stays good.
    if (topic_it->second.ros) state_->index_of(topic_it->second).insert(&*topic_it);
  }
  State::Topic& topic = topic_it->second;
  (endpoint.kind == EndpointKind::Writer ? topic.writers : topic.readers).push_back(endpoint.gid);
  auto type_it = topic.types.find(endpoint.type);
  if (type_it == topic.types.end()) {
    // Both spellings are worked out once per type and topic; further endpoints only raise the
    // count.
    type_it = topic.types
                  .emplace(endpoint.type, State::TopicType{0, demangle_message_type(endpoint.type),
                                                           demangle_service_type(endpoint.type)})
                  .first;
  }
  ++type_it->second.endpoints;
  // Null at the limit on unseen participants. The endpoint is kept all the same, and owner_of
  // looks its participant up by GID later.
  State::Participant* participant = state_->find_or_create_participant(endpoint.participant);
  if (participant != nullptr) participant->endpoints.push_back(endpoint.gid);
  // Copied first, so that the map key is not read from the endpoint after it has been moved from.
  const Gid gid = endpoint.gid;
  state_->endpoints.emplace(gid, State::Endpoint{std::move(endpoint), &topic, &type_it->second, participant});
}

void GraphCache::remove_endpoint(const Gid& gid) { state_->erase_endpoint(gid, true); }

// Undoes what add_endpoint recorded, and drops the type and the topic when this was their last
// endpoint. An unknown GID is ignored. `unlink_from_participant` is false only when
// remove_participant is walking that participant's list.
void GraphCache::State::erase_endpoint(const Gid& gid, bool unlink_from_participant) {
  const auto it = endpoints.find(gid);
  if (it == endpoints.end()) return;
  // A reference into the entry, which is therefore erased last.
  const DiscoveredEndpoint& endpoint = it->second.discovered;
  const auto topic_it = topics.find(endpoint.topic);
  if (topic_it != topics.end()) {
    Topic& topic = topic_it->second;
    erase_gid(endpoint.kind == EndpointKind::Writer ? topic.writers : topic.readers, gid);
    // With two writers and one reader of a type the count is 3, and the third removal erases the
    // type.
    const auto type_it = topic.types.find(endpoint.type);
    if (type_it != topic.types.end() && --type_it->second.endpoints == 0) topic.types.erase(type_it);
    if (topic.writers.empty() && topic.readers.empty()) {
      // Must precede the erase from `topics`: the set finds its entry by reading the ROS name
      // through the pointer.
      if (topic.ros) index_of(topic).erase(&*topic_it);
      topics.erase(topic_it);
    }
  }
  if (unlink_from_participant) {
    const auto participant = participants.find(endpoint.participant);
    if (participant != participants.end()) erase_gid(participant->second.endpoints, gid);
  }
  endpoints.erase(it);
}

// A sample replaces the participant's whole node list; nodes it no longer names disappear. It is
// dropped when the participant is new and the limit on unseen ones is reached.
void GraphCache::update_participant_entities(ParticipantEntities entities) {
  State::Participant* participant = state_->find_or_create_participant(entities.gid);
  if (participant == nullptr) return;
  // Finds the index entries by the old node names, so it has to come before the list is replaced.
  state_->unindex_nodes(entities.gid, *participant);
  participant->nodes = std::move(entities.nodes);
  participant->node_of_endpoint.clear();
  for (std::size_t i = 0; i < participant->nodes.size(); ++i) {
    for (const auto* gids : {&participant->nodes[i].reader_gids, &participant->nodes[i].writer_gids}) {
      // emplace keeps the first entry, so a GID listed under two nodes belongs to the earlier one.
      for (const Gid& gid : *gids) participant->node_of_endpoint.emplace(gid, i);
    }
  }
  state_->index_nodes(entities.gid, *participant);
}

void GraphCache::State::index_nodes(const Gid& participant_gid, const Participant& participant) {
  for (std::size_t i = 0; i < participant.nodes.size(); ++i) {
    const NodeEntities& node = participant.nodes[i];
    const NodeKeyView key{node.node_namespace, node.node_name};
    // Searched with views first, so strings are built only for a name that is new to the index.
    auto it = nodes_by_key.find(key);
    if (it == nodes_by_key.end())
      it = nodes_by_key.emplace(NodeKey{node.node_namespace, node.node_name}, std::vector<NodeRef>{}).first;
    it->second.push_back(NodeRef{participant_gid, &participant, i});
  }
}

void GraphCache::State::unindex_nodes(const Gid& participant_gid, const Participant& participant) {
  for (const NodeEntities& node : participant.nodes) {
    const auto it = nodes_by_key.find(NodeKeyView{node.node_namespace, node.node_name});
    // Normal when one participant has two nodes of the same name: the first pass removed both refs
    // and perhaps the key with them.
    if (it == nodes_by_key.end()) continue;
    auto& refs = it->second;
    refs.erase(std::remove_if(refs.begin(), refs.end(),
                              [&](const NodeRef& ref) { return ref.participant == participant_gid; }),
               refs.end());
    if (refs.empty()) nodes_by_key.erase(it);
  }
}

const NodeEntities* GraphCache::State::first_node(std::string_view name,
                                                  std::string_view node_namespace) const {
  const auto it = nodes_by_key.find(NodeKeyView{node_namespace, name});
  if (it == nodes_by_key.end()) return nullptr;
  // Two nodes of one name: the first in listing order answers, as in the node listing.
  const NodeEntities* found = nullptr;
  const Gid* found_in = nullptr;
  for (const NodeRef& ref : it->second) {
    // Nodes of a participant that is not live cannot be queried, just as they are not listed.
    if (!ref.entry->live) continue;
    // Refs are stored in order of arrival, so the lowest participant GID has to be sought. The
    // strict comparison keeps the earlier ref within one participant, where index_nodes added them
    // in sample order.
    if (found == nullptr || ref.participant < *found_in) {
      found = &ref.entry->nodes[ref.index];
      found_in = &ref.participant;
    }
  }
  return found;
}

// Looks only at the sample of the endpoint's own participant and does not ask whether it is live,
// so a node can be named here before the node listing shows it. Null when no sample claims the
// endpoint.
const NodeEntities* GraphCache::State::owner_of(const Endpoint& endpoint) const {
  const Participant* participant = endpoint.participant;
  if (participant == nullptr) {
    // The endpoint came while its participant could not be kept; it may have become known since.
    const auto it = participants.find(endpoint.discovered.participant);
    if (it == participants.end()) return nullptr;
    participant = &it->second;
  }
  const auto owner = participant->node_of_endpoint.find(endpoint.discovered.gid);
  if (owner == participant->node_of_endpoint.end()) return nullptr;
  return &participant->nodes[owner->second];
}

// Ordered by participant GID, then as in the sample. Nodes of the same name are listed separately.
void GraphCache::node_listing(std::vector<NodeView>& out) const {
  out.clear();
  for (const auto& [gid, participant] : state_->participants) {
    if (!participant.live) continue;
    for (const NodeEntities& node : participant.nodes) {
      out.push_back(NodeView{node.node_name, node.node_namespace, participant.enclave});
    }
  }
}

// False means no live participant has such a node; a node with nothing to report gives true and an
// empty `out`.
bool GraphCache::names_and_types_by_node(NodeQuery query, std::string_view name,
                                         std::string_view node_namespace, bool demangle,
                                         NameTypeViews& out) const {
  out.clear();
  const NodeEntities* node = state_->first_node(name, node_namespace);
  if (node == nullptr) return false;
  const bool wants_writer = query == NodeQuery::Publishers;
  // A service is recognised by the requests it reads and a client by the replies it reads, so only
  // Publishers looks at the writers.
  const RosTopicKind wanted = query == NodeQuery::Services  ? RosTopicKind::ServiceRequest
                              : query == NodeQuery::Clients ? RosTopicKind::ServiceReply
                                                            : RosTopicKind::Topic;
  // Like rmw, a node owns whatever endpoints its sample lists, of any participant.
  for (const Gid& gid : wants_writer ? node->writer_gids : node->reader_gids) {
    const auto it = state_->endpoints.find(gid);
    // The sample may name endpoints that discovery has not reported yet, or that are already gone.
    if (it == state_->endpoints.end()) continue;
    const State::Endpoint& endpoint = it->second;
    // The sample put this GID in the list of the other direction; what discovery reported decides.
    if ((endpoint.discovered.kind == EndpointKind::Writer) != wants_writer) continue;
    const std::optional<RosTopic>& ros = endpoint.topic->ros;
    if (!ros || ros->kind != wanted) continue;
    if (wanted != RosTopicKind::Topic) {
      const auto& service_type = endpoint.type->service_type;
      // A service whose type is not in service form is still reported, by name alone. `demangle`
      // has no effect on services.
      out.push_back(service_type ? NameTypeView{ros->name, *service_type, true}
                                 : NameTypeView{ros->name, {}, false});
    } else if (demangle) {
      out.push_back(NameTypeView{ros->name, endpoint.type->message_type, true});
    } else {
      out.push_back(NameTypeView{endpoint.discovered.topic, endpoint.discovered.type, true});
    }
  }
  // Two publishers of one type on the same topic become one entry.
  sort_unique_from(out, 0);
  return true;
}

void GraphCache::topic_names_and_types(bool demangle, NameTypeViews& out) const {
  out.clear();
  // "rt" + the ROS name: the DDS names sort as the ROS names do.
  for (const State::TopicEntry* entry : state_->ros_topics) {
    const std::size_t first = out.size();
    for (const auto& [dds_type, type] : entry->second.types) {
      out.push_back(demangle ? NameTypeView{entry->second.ros->name, type.message_type, true}
                             : NameTypeView{entry->first, dds_type, true});
    }
    // Different DDS types can have the same ROS spelling, so repeats may appear after demangling.
    // Sorting this topic's part is enough, as the index already orders the topics.
    sort_unique_from(out, first);
  }
}

void GraphCache::service_names_and_types(NameTypeViews& out) const {
  out.clear();
  const State::RosIndex& services = state_->ros_services;
  for (auto it = services.begin(); it != services.end();) {
    const std::string& name = (*it)->second.ros->name;
    const std::size_t first = out.size();
    // Advances the outer iterator past every DDS topic of this service, so the service gives one
    // group. If its request and reply topics yield the same service type, the sort below merges
    // the two entries.
    for (; it != services.end() && (*it)->second.ros->name == name; ++it) {
      for (const auto& [dds_type, type] : (*it)->second.types) {
        if (type.service_type) out.push_back(NameTypeView{name, *type.service_type, true});
      }
    }
    // None of the topics had a type in service form; the name is listed without one so the service
    // does not vanish.
    if (out.size() == first) {
      out.push_back(NameTypeView{name, {}, false});
    } else {
      sort_unique_from(out, first);
    }
  }
}

// Takes the DDS topic name, not the ROS one, and lists endpoints in the order they were added. An
// unknown topic gives an empty result.
void GraphCache::endpoints_by_topic(EndpointKind kind, std::string_view dds_topic,
                                    std::vector<EndpointView>& out) const {
  out.clear();
  const auto topic = state_->topics.find(dds_topic);
  if (topic == state_->topics.end()) return;
  const auto& gids = kind == EndpointKind::Writer ? topic->second.writers : topic->second.readers;
  for (const Gid& gid : gids) {
    // at() would throw on a missing GID; add_endpoint and erase_endpoint keep the topic's lists
    // and `endpoints` in step.
    const State::Endpoint& endpoint = state_->endpoints.at(gid);
    EndpointView view{kUnknownNodeName, kUnknownNodeNamespace, endpoint.type->message_type,
                      &endpoint.discovered.gid, &endpoint.discovered.qos};
    // The unknown-node names set above stay when no sample claims the endpoint.
    if (const NodeEntities* node = state_->owner_of(endpoint)) {
      view.node_name = node->node_name;
      view.node_namespace = node->node_namespace;
    }
    out.push_back(view);
  }
}

// Groups neighbours only, so views of one name must be adjacent. (/a, T1), (/a, T2) and (/b, no
// type) become /a with [T1, T2] and /b with an empty list.
NamesAndTypes to_names_and_types(const NameTypeViews& views) {
  NamesAndTypes out;
  for (const NameTypeView& view : views) {
    if (out.empty() || out.back().first != view.name)
      out.emplace_back(std::string(view.name), std::vector<std::string>{});
    if (view.has_type) out.back().second.emplace_back(view.type);
  }
  return out;
}

// Copies the views into strings, so the result stays valid when the graph changes.
std::vector<NodeListing> GraphCache::node_listing() const {
  std::vector<NodeView> views;
  node_listing(views);
  std::vector<NodeListing> out;
  out.reserve(views.size());
  for (const NodeView& view : views) {
    out.push_back(
        NodeListing{std::string(view.name), std::string(view.node_namespace), std::string(view.enclave)});
  }
  return out;
}

// Nothing when the node is unknown, as opposed to an empty list for a node without matching
// endpoints.
std::optional<NamesAndTypes> GraphCache::names_and_types_by_node(NodeQuery query, std::string_view name,
                                                                 std::string_view node_namespace,
                                                                 bool demangle) const {
  NameTypeViews views;
  if (!names_and_types_by_node(query, name, node_namespace, demangle, views)) return std::nullopt;
  return to_names_and_types(views);
}

NamesAndTypes GraphCache::topic_names_and_types(bool demangle) const {
  NameTypeViews views;
  topic_names_and_types(demangle, views);
  return to_names_and_types(views);
}

NamesAndTypes GraphCache::service_names_and_types() const {
  NameTypeViews views;
  service_names_and_types(views);
  return to_names_and_types(views);
}

std::vector<EndpointListing> GraphCache::endpoints_by_topic(EndpointKind kind,
                                                            std::string_view dds_topic) const {
  std::vector<EndpointView> views;
  endpoints_by_topic(kind, dds_topic, views);
  std::vector<EndpointListing> out;
  out.reserve(views.size());
  for (const EndpointView& view : views) {
    // The GID and QoS are copied out through the view's pointers, so the listing no longer depends
    // on the cache.
    out.push_back(EndpointListing{std::string(view.node_name), std::string(view.node_namespace),
                                  std::string(view.type), *view.gid, *view.qos});
  }
  return out;
}

}  // namespace vellumor::dds
