#pragma once
// The nine graph queries the sampler makes, as an interface: the agent's node
// answers them through the client library, tests through a fake.
//
// Each query clears `out` and fills it, or returns the query's RclError and
// leaves `out` in an unspecified state. The caller owns `out` and may hand the
// same container in again, so its storage can be kept across calls.
//
// Strings come back as valid UTF-8: each ill-formed sequence becomes U+FFFD.

#include <string>
#include <vector>

#include "model/hash_map.hpp"
#include "model/model.hpp"
#include "sample/rcl_error.hpp"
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

class GraphQueries {
 public:
  virtual ~GraphQueries() = default;

  virtual Status<RclError> get_node_names_with_enclaves(std::vector<NodeEntry>& out) const = 0;

  // By-node queries. A name or namespace holding a NUL byte fails with
  // RCL_RET_INVALID_ARGUMENT; a node that is no longer in the graph fails
  // with kNodeNameNonExistent.
  virtual Status<RclError> get_publisher_names_and_types_by_node(const std::string& node_name,
                                                                 const std::string& node_namespace,
                                                                 NamesAndTypes& out) const = 0;
  virtual Status<RclError> get_subscriber_names_and_types_by_node(const std::string& node_name,
                                                                  const std::string& node_namespace,
                                                                  NamesAndTypes& out) const = 0;
  virtual Status<RclError> get_client_names_and_types_by_node(const std::string& node_name,
                                                              const std::string& node_namespace,
                                                              NamesAndTypes& out) const = 0;
  virtual Status<RclError> get_service_names_and_types_by_node(const std::string& node_name,
                                                               const std::string& node_namespace,
                                                               NamesAndTypes& out) const = 0;

  virtual Status<RclError> get_topic_names_and_types(NamesAndTypes& out) const = 0;
  virtual Status<RclError> get_service_names_and_types(NamesAndTypes& out) const = 0;

  // Endpoint queries. A topic name holding a NUL byte fails with
  // RCL_RET_INVALID_ARGUMENT.
  virtual Status<RclError> get_publishers_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                        std::vector<EndpointInfo>& out) const = 0;
  virtual Status<RclError> get_subscriptions_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                           std::vector<EndpointInfo>& out) const = 0;

 protected:
  GraphQueries() = default;
  GraphQueries(const GraphQueries&) = default;
  GraphQueries& operator=(const GraphQueries&) = default;
  GraphQueries(GraphQueries&&) = default;
  GraphQueries& operator=(GraphQueries&&) = default;
};

}  // namespace vellumor
