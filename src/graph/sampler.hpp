#pragma once
// Builds one complete sample of the graph from the graph queries.

#include "graph/model.hpp"
#include "ros/agent_node.hpp"
#include "ros/rcl_error.hpp"
#include "util/result.hpp"

namespace vellumor {

Result<GraphSnapshot, RclError> sample_graph(const AgentNode& node);

}  // namespace vellumor
