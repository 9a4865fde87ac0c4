/*
 * Builds a graph snapshot in three passes: nodes, then topics, then services. Each pass asks for a
 * listing and moves its entries into the snapshot; the node and topic passes also make further
 * queries for each entry. The first error ends the sample and is passed up, except for three codes
 * from the by-node queries, which only drop the node concerned. Warnings come from the node pass
 * alone, as it reduces each name to one type.
 */
#include "sample/sampler.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "sample/type_reduction.hpp"

namespace vellumor {

namespace {

using ByNodeQuery = Status<RclError> (GraphQueries::*)(const std::string&, const std::string&,
                                                       NamesAndTypes&) const;

// Ties a by-node query to the word that opens its warning lines and the NodeProperties map it
// fills, so that sample_node can run all four in one loop.
struct ByNodeStep {
  ByNodeQuery query;
  std::string_view kind;
  NameTypeMap NodeProperties::*field;
};

// The four by-node queries in the order their warning lines are written.
constexpr std::array<ByNodeStep, 4> kByNodeSteps{{
    {&GraphQueries::get_publisher_names_and_types_by_node, "publisher ", &NodeProperties::publishers},
    {&GraphQueries::get_subscriber_names_and_types_by_node, "subscriber ", &NodeProperties::subscribers},
    {&GraphQueries::get_client_names_and_types_by_node, "client ", &NodeProperties::clients},
    {&GraphQueries::get_service_names_and_types_by_node, "service ", &NodeProperties::services},
}};

// A node that left after the listing, or whose name or namespace the client
// library refuses to query (any peer can announce one), is simply not part of
// this sample: one odd peer must not end the agent.
bool cannot_be_queried(RclError error) {
  return error.code == kNodeNameNonExistent || error.code == kNodeInvalidName ||
         error.code == kNodeInvalidNamespace;
}

// Stops at the first query that fails and leaves it to sample_nodes whether that skips the node or
// ends the sample. Warnings already written by earlier steps stay written either way.
Result<NodeProperties, RclError> sample_node(const GraphQueries& queries, NodeEntry& entry,
                                             WarningSink& warnings) {
  NodeProperties properties;
  for (const ByNodeStep& step : kByNodeSteps) {
    NamesAndTypes found;  // moved into the properties, so a fresh one for each step
    auto done = (queries.*step.query)(entry.name, entry.namespace_, found);
    if (!done) return Unexpected{done.error()};
    properties.*step.field = reduce_to_single_types(std::move(found), step.kind, warnings);
  }
  // Only the enclave is taken from the entry: sample_nodes still needs the name and namespace for
  // the key.
  properties.enclave = std::move(entry.enclave);
  return properties;
}

Status<RclError> sample_nodes(const GraphQueries& queries, GraphSnapshot& snapshot, WarningSink& warnings) {
  std::vector<NodeEntry> listing;
  if (auto done = queries.get_node_names_with_enclaves(listing); !done) return Unexpected{done.error()};
  snapshot.nodes.reserve(listing.size());
  for (NodeEntry& entry : listing) {
    auto properties = sample_node(queries, entry, warnings);
    // Code 203 from a by-node query moves on to the next node, while code 1 reaches the next line
    // and fails the whole sample.
    if (!properties && cannot_be_queried(properties.error())) continue;
    if (!properties) return Unexpected{properties.error()};
    // A node listed twice: the later entry wins.
    snapshot.nodes.insert_or_assign(NodeKey{std::move(entry.name), std::move(entry.namespace_)},
                                    std::move(*properties));
  }
  return {};
}

// Unlike a node, a topic is never skipped: an error from either endpoint query ends the sample. A
// topic keeps its full type list, with no reduction and no warning.
Status<RclError> sample_topics(const GraphQueries& queries, GraphSnapshot& snapshot) {
  constexpr bool kNoMangle = false;
  NamesAndTypes listing;
  if (auto done = queries.get_topic_names_and_types(listing); !done) return Unexpected{done.error()};
  snapshot.topics.reserve(listing.size());
  for (NamesAndTypes::Entry& topic : std::move(listing).take_entries()) {
    std::vector<EndpointInfo> publishers;
    std::vector<EndpointInfo> subscribers;
    auto done = queries.get_publishers_info_by_topic(topic.key, kNoMangle, publishers);
    if (!done) return Unexpected{done.error()};
    done = queries.get_subscriptions_info_by_topic(topic.key, kNoMangle, subscribers);
    if (!done) return Unexpected{done.error()};
    // The key is moved only here because both endpoint queries above read it.
    snapshot.topics.insert_or_assign(
        std::move(topic.key),
        TopicProperties{std::move(topic.value), std::move(publishers), std::move(subscribers)});
  }
  return {};
}

Status<RclError> sample_services(const GraphQueries& queries, GraphSnapshot& snapshot) {
  NamesAndTypes listing;
  if (auto done = queries.get_service_names_and_types(listing); !done) return Unexpected{done.error()};
  snapshot.services.reserve(listing.size());
  for (NamesAndTypes::Entry& service : std::move(listing).take_entries()) {
    snapshot.services.insert_or_assign(std::move(service.key), ServiceProperties{std::move(service.value)});
  }
  return {};
}

}  // namespace

// The snapshot is local until the end, so an error return discards what earlier passes collected.
Result<GraphSnapshot, RclError> sample_graph(const GraphQueries& queries, WarningSink& warnings) {
  GraphSnapshot snapshot;
  if (auto done = sample_nodes(queries, snapshot, warnings); !done) return Unexpected{done.error()};
  if (auto done = sample_topics(queries, snapshot); !done) return Unexpected{done.error()};
  if (auto done = sample_services(queries, snapshot); !done) return Unexpected{done.error()};
  return snapshot;
}

}  // namespace vellumor
