#pragma once
// Builds one complete sample of the graph from the graph queries.

#include "graph/model.hpp"
#include "graph/warning_sink.hpp"
#include "ros/agent_node.hpp"
#include "ros/rcl_error.hpp"
#include "util/result.hpp"

namespace vellumor {

// The whole graph as the agent's node sees it now, or the error of the first
// query that failed (nothing partial). Names a node reports with no type or
// several types become warning lines on standard error.
Result<GraphSnapshot, RclError> sample_graph(const AgentNode& node);

// The same, with the warning lines written to `warnings`.
Result<GraphSnapshot, RclError> sample_graph(const AgentNode& node, WarningSink& warnings);

}  // namespace vellumor
