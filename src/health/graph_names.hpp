#pragma once
// What a name tells about a topic or service: infrastructure every node
// carries, hidden names, the parts of an action, the namespace it lives in.

#include <optional>
#include <string_view>
#include <vector>

namespace vellumor {

// The kinds the view hides until asked for: parameter services and
// /parameter_events, /rosout, the type description service, lifecycle
// services and transition events (told by their lifecycle_msgs types), and
// tf_static. `types` are the entry's types (a lifecycle service keeps its
// type while the node that named it is gone).
bool is_infrastructure_topic(std::string_view name, const std::vector<std::string>& types);
bool is_infrastructure_service(std::string_view name, const std::vector<std::string>& types);

// ROS hides a name any of whose parts begins with an underscore
// (/_discovery/tarnwick, /_ros2cli_1234).
bool is_hidden(std::string_view name);

enum class ActionPartKind : std::uint8_t { Service, Topic };
struct ActionPart {
  std::string_view action;  // NAME of NAME/_action/send_goal
  std::string_view part;    // send_goal, cancel_goal, get_result, feedback, status
};
// The action a topic or service is one of the five parts of, if any.
std::optional<ActionPart> action_part_of(std::string_view name, ActionPartKind kind);

// Everything before the last slash ("/robot3/scan" -> "/robot3", "/scan" -> "").
std::string_view parent_namespace(std::string_view name);
std::string_view last_part(std::string_view name);

// Shell-style pattern: * and ? match any characters, slashes included; [...] a set.
bool glob_match(std::string_view pattern, std::string_view name);

}  // namespace vellumor
