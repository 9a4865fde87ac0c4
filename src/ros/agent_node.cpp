// Placeholder until the client layer lands.
#include "ros/agent_node.hpp"

namespace vellumor {

struct AgentNode::Impl {};
AgentNode::AgentNode(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AgentNode::AgentNode(AgentNode&&) noexcept = default;
AgentNode& AgentNode::operator=(AgentNode&&) noexcept = default;
AgentNode::~AgentNode() = default;
const rcl_node_s* AgentNode::handle() const { return nullptr; }

Result<AgentNode, RclError> create_agent_node(std::string_view, std::string_view) { return Unexpected{RclError{1}}; }

}  // namespace vellumor
