#pragma once
// The checks, each over one topic, service, action, node or pair of topics as
// the graph holds it now. They know nothing of time: the tracker gives them
// their grace.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "health/condition_tracker.hpp"
#include "model/model.hpp"

namespace vellumor {

// qos_incompatible, type_mismatch and dangling on one topic.
void check_topic(std::string_view name, const TopicProperties& topic, std::vector<Condition>& out);

// Who serves and calls a service: (full node name, type) pairs.
struct ServiceUse {
  std::vector<std::pair<std::string, std::string>> servers;
  std::vector<std::pair<std::string, std::string>> clients;
  [[nodiscard]] bool empty() const { return servers.empty() && clients.empty(); }
};

// type_mismatch on one service: the types it is listed with and the types
// its servers and clients use.
void check_service_types(std::string_view name, const std::vector<std::string>* listed, const ServiceUse* use,
                         std::vector<Condition>& out);
// no_server and many_servers on a service or an action (whose use is that of
// its three services together).
void check_servers(std::string_view name, bool action, const ServiceUse& use, std::vector<Condition>& out);

// node_gone: a node that lived `lived_ms` left at `left`.
void check_node_gone(const std::string& node, std::uint64_t left, std::uint64_t lived_ms,
                     std::vector<Condition>& out);

// A topic with only publishers or only subscriptions, for near_miss.
struct OneSidedTopic {
  std::string name;
  std::string type;
  std::vector<std::string> nodes;  // its publishers' or its subscriptions' nodes
};
// near_miss between a topic nobody subscribes and one nobody publishes, when
// their names are a small edit apart.
void check_near_miss(const OneSidedTopic& published, const OneSidedTopic& subscribed,
                     std::vector<Condition>& out);
// Edits (insert, delete, replace) from a to b, or more than `limit` when more.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace vellumor
