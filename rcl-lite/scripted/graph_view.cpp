/*
 * Merges this process's own nodes into a scripted graph and indexes the result for lookups.
 * with_local_nodes turns each local node into a graph node and, if it has rosout, a /rosout
 * endpoint, then splices both in before or after the scripted entries. GraphView takes the merged
 * state and fills its maps once, in the constructor. The maps hold positions in the state's
 * vectors, so reordering or erasing nodes or topics later would make lookups wrong.
 */
#include "graph_view.hpp"

#include <algorithm>
#include <cstring>

namespace vellumor::rcl_lite::scripted {
namespace {

constexpr rmw_time_t kInfinite = RMW_DURATION_INFINITE;
constexpr const char* kRosoutTopic = "/rosout";
constexpr const char* kLogType = "rcl_interfaces/msg/Log";

// A requested profile as discovery reports it: the system's defaults resolved to rmw's (keep last,
// reliable, volatile, automatic), unspecified durations infinite.
rmw_qos_profile_t as_discovered(rmw_qos_profile_t qos) {
  if (qos.history == RMW_QOS_POLICY_HISTORY_SYSTEM_DEFAULT) qos.history = RMW_QOS_POLICY_HISTORY_KEEP_LAST;
  if (qos.reliability == RMW_QOS_POLICY_RELIABILITY_SYSTEM_DEFAULT)
    qos.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  if (qos.durability == RMW_QOS_POLICY_DURABILITY_SYSTEM_DEFAULT)
    qos.durability = RMW_QOS_POLICY_DURABILITY_VOLATILE;
  if (qos.liveliness == RMW_QOS_POLICY_LIVELINESS_SYSTEM_DEFAULT)
    qos.liveliness = RMW_QOS_POLICY_LIVELINESS_AUTOMATIC;
  // The pair {0, 0} means unspecified and becomes infinite; {0, 1} is a real duration and stays.
  for (rmw_time_t* time : {&qos.deadline, &qos.lifespan, &qos.liveliness_lease_duration}) {
    if (time->sec == 0 && time->nsec == 0) *time = kInfinite;
  }
  return qos;
}

ScriptNode script_node(const LocalNode& local) {
  ScriptNode node;
  node.name = local.name;
  node.namespace_ = local.namespace_;  // the enclave is "/", ScriptNode's default
  if (local.rosout) node.publishers.push_back({kRosoutTopic, {kLogType}});
  return node;
}

EndpointRecord rosout_publisher(const LocalNode& local) {
  EndpointRecord endpoint;
  endpoint.node_name = local.name;
  endpoint.node_namespace = local.namespace_;
  endpoint.topic_type = kLogType;
  endpoint.endpoint_type = RMW_ENDPOINT_PUBLISHER;
  // A recognisable, unique GID: "rcl-lite" and the node's id.
  std::memcpy(endpoint.gid.data(), "rcl-lite", 8);
  // The id goes in highest byte first: id 258 leaves 1 in byte 14 and 2 in byte 15.
  for (std::size_t i = 0; i < 8; ++i)
    endpoint.gid[8 + i] = static_cast<std::uint8_t>(local.id >> (8 * (7 - i)));
  endpoint.qos = as_discovered(local.rosout_qos);
  return endpoint;
}

}  // namespace

GraphState with_local_nodes(GraphState state, const std::vector<LocalNode>& nodes, bool first) {
  std::vector<ScriptNode> own_nodes;
  std::vector<EndpointRecord> own_publishers;
  for (const LocalNode& local : nodes) {
    own_nodes.push_back(script_node(local));
    if (local.rosout) own_publishers.push_back(rosout_publisher(local));
  }
  // Inserted as one block, so the local nodes keep their own order even when they go first.
  state.nodes.insert(first ? state.nodes.begin() : state.nodes.end(), own_nodes.begin(), own_nodes.end());
  // Without a rosout publisher the topics stay as scripted, and no empty /rosout topic appears.
  if (own_publishers.empty()) return state;

  auto rosout = std::find_if(state.topics.begin(), state.topics.end(),
                             [](const ScriptTopic& topic) { return topic.name == kRosoutTopic; });
  // Inserting can move the vector's elements, so the iterator is taken anew from insert's result.
  if (rosout == state.topics.end()) {
    rosout = state.topics.insert(first ? state.topics.begin() : state.topics.end(),
                                 ScriptTopic{kRosoutTopic, {}, {}, {}});
  }
  if (std::find(rosout->types.begin(), rosout->types.end(), kLogType) == rosout->types.end()) {
    rosout->types.push_back(kLogType);
  }
  auto& publishers = rosout->publishers;
  publishers.insert(first ? publishers.begin() : publishers.end(), own_publishers.begin(),
                    own_publishers.end());
  return state;
}

namespace {

// The newline keeps pairs apart that would join to the same text, such as "ab" + "c" and "a" +
// "bc".
std::string node_key(std::string_view name, std::string_view namespace_) {
  std::string key(name);
  key += '\n';
  key += namespace_;
  return key;
}

}  // namespace

GraphView::GraphView(GraphState merged) : state(std::move(merged)) {
  for (std::size_t i = 0; i < state.nodes.size(); ++i) {
    // try_emplace leaves an existing entry alone, so of two nodes with the same name and namespace
    // the lower index wins.
    nodes.try_emplace(node_key(state.nodes[i].name, state.nodes[i].namespace_), i);
  }
  // Topics sharing a name are all kept, in state order.
  for (std::size_t i = 0; i < state.topics.size(); ++i) topics[state.topics[i].name].push_back(i);
}

// The result points into state and is null for an unknown node; it must not outlive the view.
const ScriptNode* GraphView::find_node(std::string_view name, std::string_view namespace_) const {
  auto found = nodes.find(node_key(name, namespace_));
  return found == nodes.end() ? nullptr : &state.nodes[found->second];
}

// An unknown name gets a shared static empty list, so the returned reference stays valid.
const std::vector<std::size_t>& GraphView::topics_named(const std::string& name) const {
  static const std::vector<std::size_t> none;
  auto found = topics.find(name);
  return found == topics.end() ? none : found->second;
}

}  // namespace vellumor::rcl_lite::scripted
