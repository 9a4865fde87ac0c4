#pragma once
// The agent's own ROS 2 node, in the process-wide ROS context; it answers the
// graph queries through the client library (graph_queries.cpp).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "util/source_location.hpp"

#include "sample/graph_queries.hpp"
#include "sample/rcl_error.hpp"
#include "util/failure.hpp"
#include "util/result.hpp"

struct rcl_node_s;  // rcl_node_t, declared by rcl/node.h

namespace vellumor {

class ResultArena;

class AgentNode final : public GraphQueries {
 public:
  struct Impl;
  explicit AgentNode(std::unique_ptr<Impl> impl);
  AgentNode(AgentNode&&) noexcept;
  AgentNode& operator=(AgentNode&&) noexcept;
  ~AgentNode() override;  // finalises the node (rcl_node_fini, then its clock)

  // The rcl node handle for the graph queries; valid while this object lives.
  [[nodiscard]] const rcl_node_s* handle() const;

  // Each query makes one rcl call, copies the result into `out` and releases
  // the C structures. A null string pointer inside a result array, which the
  // client library does not produce, is taken as the empty string.
  Status<RclError> get_node_names_with_enclaves(std::vector<NodeEntry>& out) const override;
  Status<RclError> get_publisher_names_and_types_by_node(const std::string& node_name,
                                                         const std::string& node_namespace,
                                                         NamesAndTypes& out) const override;
  Status<RclError> get_subscriber_names_and_types_by_node(const std::string& node_name,
                                                          const std::string& node_namespace,
                                                          NamesAndTypes& out) const override;
  Status<RclError> get_client_names_and_types_by_node(const std::string& node_name,
                                                      const std::string& node_namespace,
                                                      NamesAndTypes& out) const override;
  Status<RclError> get_service_names_and_types_by_node(const std::string& node_name,
                                                       const std::string& node_namespace,
                                                       NamesAndTypes& out) const override;
  Status<RclError> get_topic_names_and_types(NamesAndTypes& out) const override;
  Status<RclError> get_service_names_and_types(NamesAndTypes& out) const override;
  Status<RclError> get_publishers_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                std::vector<EndpointInfo>& out) const override;
  Status<RclError> get_subscriptions_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                   std::vector<EndpointInfo>& out) const override;

 private:
  // Memory for the queries' C results, reused query after query (graph_queries.cpp).
  [[nodiscard]] ResultArena& result_arena() const;

  std::unique_ptr<Impl> impl_;
};

// A failure inside the client library's own initialisation: its error string,
// and the place in the client layer that met it.
struct InitialisationError {
  std::string message;
  SourceLocation where;
};

// Why the node could not be created: a call's RclError, or the above.
using NodeError = std::variant<RclError, InitialisationError>;

// The RclError's name, or the library's error string.
std::string to_string(const NodeError& error);
// What main reports: an InitialisationError at its own place.
Failure to_failure(const NodeError& error);

// Creates the process-wide context on first use, then the node. `arguments`
// (the whole process argument vector, program name first) reaches rcl_init
// when the context is created; later calls do not use it.
Result<AgentNode, NodeError> create_agent_node(std::string_view name, std::string_view namespace_,
                                               std::span<const char* const> arguments = {});

}  // namespace vellumor
