#pragma once
// The nine graph queries on the agent's node. Each makes one rcl call, copies
// the result into owned values, releases the C structures and returns the
// values, or the call's RclError and nothing else.
//
// Strings come back as valid UTF-8: each ill-formed sequence becomes U+FFFD.
// A null string pointer inside a result array, which the client library does
// not produce, is taken as the empty string.

#include <string>
#include <vector>

#include "graph/hash_map.hpp"
#include "graph/model.hpp"
#include "ros/agent_node.hpp"
#include "ros/rcl_error.hpp"
#include "util/result.hpp"

namespace vellumor {

// Topic or service name -> its type names, in the order the library gave them.
using NamesAndTypes = HashMap<std::string, std::vector<std::string>>;

// One node of the node listing.
struct NodeEntry {
  std::string name;
  std::string namespace_;
  std::string enclave;
  bool operator==(const NodeEntry&) const = default;
};

Result<std::vector<NodeEntry>, RclError> get_node_names_with_enclaves(const AgentNode& node);

// By-node queries. A name or namespace holding a NUL byte fails with
// RCL_RET_INVALID_ARGUMENT before any call; a node that is no longer in the
// graph fails with kNodeNameNonExistent.
Result<NamesAndTypes, RclError> get_publisher_names_and_types_by_node(const AgentNode& node,
                                                                      const std::string& node_name,
                                                                      const std::string& node_namespace);
Result<NamesAndTypes, RclError> get_subscriber_names_and_types_by_node(const AgentNode& node,
                                                                       const std::string& node_name,
                                                                       const std::string& node_namespace);
Result<NamesAndTypes, RclError> get_client_names_and_types_by_node(const AgentNode& node,
                                                                   const std::string& node_name,
                                                                   const std::string& node_namespace);
Result<NamesAndTypes, RclError> get_service_names_and_types_by_node(const AgentNode& node,
                                                                    const std::string& node_name,
                                                                    const std::string& node_namespace);

Result<NamesAndTypes, RclError> get_topic_names_and_types(const AgentNode& node);
Result<NamesAndTypes, RclError> get_service_names_and_types(const AgentNode& node);

// Endpoint queries. A topic name holding a NUL byte fails with
// RCL_RET_INVALID_ARGUMENT before any call.
Result<std::vector<EndpointInfo>, RclError> get_publishers_info_by_topic(const AgentNode& node,
                                                                         const std::string& topic_name,
                                                                         bool no_mangle);
Result<std::vector<EndpointInfo>, RclError> get_subscriptions_info_by_topic(const AgentNode& node,
                                                                            const std::string& topic_name,
                                                                            bool no_mangle);

}  // namespace vellumor
