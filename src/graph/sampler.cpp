/*
 * Builds a GraphSnapshot by querying the agent's node for nodes, then topics, then services, each
 * step filling its own map of the same snapshot. A query error ends the sample and is passed up,
 * except for three node-name errors, which drop just the node concerned. No lock is taken here
 * across the queries, so a topic can name an endpoint of a node that the earlier node listing did
 * not hold.
 */
#include "graph/sampler.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "graph/type_reduction.hpp"
#include "ros/graph_queries.hpp"

namespace vellumor {

namespace {

using ByNodeQuery = Result<NamesAndTypes, RclError> (*)(const AgentNode&, const std::string&,
                                                        const std::string&);

// Pairs a query with the NodeProperties map it fills, through a member pointer, so that
// sample_node can run all four kinds in one loop.
struct ByNodeStep {
  ByNodeQuery query;
  std::string_view kind;
  NameTypeMap NodeProperties::*field;
};

// The four by-node queries in the order their warning lines are written.
constexpr std::array<ByNodeStep, 4> kByNodeSteps{{
    {get_publisher_names_and_types_by_node, "publisher ", &NodeProperties::publishers},
    {get_subscriber_names_and_types_by_node, "subscriber ", &NodeProperties::subscribers},
    {get_client_names_and_types_by_node, "client ", &NodeProperties::clients},
    {get_service_names_and_types_by_node, "service ", &NodeProperties::services},
}};

// A node that left after the listing, or whose name or namespace the client
// library refuses to query (any peer can announce one), is simply not part of
// this sample: one odd peer must not end the agent.
bool cannot_be_queried(RclError error) {
  return error.code == kNodeNameNonExistent || error.code == kNodeInvalidName ||
         error.code == kNodeInvalidNamespace;
}

// Stops at the first failing query, so a half-read node is never returned, though warning lines
// from the steps before it may already be written. The enclave is moved out of `entry` after the
// last query; name and namespace_ stay intact because sample_nodes still needs them for the key.
Result<NodeProperties, RclError> sample_node(const AgentNode& node, NodeEntry& entry, WarningSink& warnings) {
  NodeProperties properties;
  for (const ByNodeStep& step : kByNodeSteps) {
    auto found = step.query(node, entry.name, entry.namespace_);
    if (!found) return Unexpected{found.error()};
    properties.*step.field = reduce_to_single_types(std::move(*found), step.kind, warnings);
  }
  properties.enclave = std::move(entry.enclave);
  return properties;
}

Status<RclError> sample_nodes(const AgentNode& node, GraphSnapshot& snapshot, WarningSink& warnings) {
  auto listing = get_node_names_with_enclaves(node);
  if (!listing) return Unexpected{listing.error()};
  snapshot.nodes.reserve(listing->size());
  for (NodeEntry& entry : *listing) {
    auto properties = sample_node(node, entry, warnings);
    // The order of these two tests matters: the errors that concern one node are taken out first,
    // and what remains ends the whole sample.
    if (!properties && cannot_be_queried(properties.error())) continue;
    if (!properties) return Unexpected{properties.error()};
    // A node listed twice: the later entry wins.
    snapshot.nodes.insert_or_assign(NodeKey{std::move(entry.name), std::move(entry.namespace_)},
                                    std::move(*properties));
  }
  return {};
}

Status<RclError> sample_topics(const AgentNode& node, GraphSnapshot& snapshot) {
  // With false, rcl takes the names as ROS topic names rather than raw middleware names.
  constexpr bool kNoMangle = false;
  auto listing = get_topic_names_and_types(node);
  if (!listing) return Unexpected{listing.error()};
  snapshot.topics.reserve(listing->size());
  for (NamesAndTypes::Entry& topic : std::move(*listing).take_entries()) {
    auto publishers = get_publishers_info_by_topic(node, topic.key, kNoMangle);
    if (!publishers) return Unexpected{publishers.error()};
    auto subscribers = get_subscriptions_info_by_topic(node, topic.key, kNoMangle);
    if (!subscribers) return Unexpected{subscribers.error()};
    // The key is moved here and no earlier because both endpoint queries read it. The types go in
    // as listed, not reduced to one as sample_node does.
    snapshot.topics.insert_or_assign(
        std::move(topic.key),
        TopicProperties{std::move(topic.value), std::move(*publishers), std::move(*subscribers)});
  }
  return {};
}

Status<RclError> sample_services(const AgentNode& node, GraphSnapshot& snapshot) {
  auto listing = get_service_names_and_types(node);
  if (!listing) return Unexpected{listing.error()};
  snapshot.services.reserve(listing->size());
  for (NamesAndTypes::Entry& service : std::move(*listing).take_entries()) {
    snapshot.services.insert_or_assign(std::move(service.key), ServiceProperties{std::move(service.value)});
  }
  return {};
}

}  // namespace

Result<GraphSnapshot, RclError> sample_graph(const AgentNode& node, WarningSink& warnings) {
  GraphSnapshot snapshot;
  if (auto done = sample_nodes(node, snapshot, warnings); !done) return Unexpected{done.error()};
  if (auto done = sample_topics(node, snapshot); !done) return Unexpected{done.error()};
  if (auto done = sample_services(node, snapshot); !done) return Unexpected{done.error()};
  return snapshot;
}

Result<GraphSnapshot, RclError> sample_graph(const AgentNode& node) {
  StderrWarningSink warnings;
  return sample_graph(node, warnings);
}

}  // namespace vellumor
