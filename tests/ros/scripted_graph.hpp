#pragma once
// Runs a test body on the agent's node in a graph played by the scripted
// backend. The ROS context is created once per process, so each body runs in
// a child process of its own, with its own script and call log.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "ros/agent_node.hpp"

namespace vellumor::testing_support {

class ScriptedRun {
 public:
  ScriptedRun(const AgentNode& node, std::string call_log_path, std::size_t calls_before);
  [[nodiscard]] const AgentNode& node() const { return node_; }
  // The C API calls made since the body began, in order.
  [[nodiscard]] std::vector<std::string> calls() const;

 private:
  const AgentNode& node_;
  std::string call_log_path_;
  std::size_t calls_before_;
};

// Plays `script` (the JSON of a graph script) and runs `body` on the agent's
// node "tarnwick" in "/_discovery"; failed expectations in the body fail the test.
void run_in_scripted_graph(std::string_view script, const std::function<void(ScriptedRun&)>& body);

// The agent's own node's /rosout publisher, as every graph shows it.
EndpointInfo agent_rosout_publisher();

}  // namespace vellumor::testing_support
