#pragma once
// The agent's own ROS 2 node, in the process-wide ROS context.

#include <memory>
#include <string_view>

#include "ros/rcl_error.hpp"
#include "util/result.hpp"

struct rcl_node_s;  // rcl_node_t, declared by rcl/node.h

namespace vellumor {

class AgentNode {
 public:
  struct Impl;
  explicit AgentNode(std::unique_ptr<Impl> impl);
  AgentNode(AgentNode&&) noexcept;
  AgentNode& operator=(AgentNode&&) noexcept;
  ~AgentNode();  // finalises the node (rcl_node_fini, then its clock)

  // The rcl node handle for the graph queries; valid while this object lives.
  [[nodiscard]] const rcl_node_s* handle() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Creates the process-wide context on first use, then the node.
Result<AgentNode, RclError> create_agent_node(std::string_view name, std::string_view namespace_);

}  // namespace vellumor
