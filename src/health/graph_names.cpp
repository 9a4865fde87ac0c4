/*
 * Classifies topic and service names from their text, plus the types where the name alone is too
 * common to decide. The functions are pure and keep no state. Those that cut a name return views
 * into the caller's string, so the results live only as long as it does.
 */
#include "health/graph_names.hpp"

#include <fnmatch.h>

#include <array>
#include <string>

namespace vellumor {
namespace {

constexpr std::array<std::string_view, 6> kParameterServices = {
    "describe_parameters", "get_parameters", "get_parameter_types",
    "list_parameters",     "set_parameters", "set_parameters_atomically"};
constexpr std::array<std::string_view, 5> kLifecycleServices = {
    "change_state", "get_state", "get_available_states", "get_available_transitions", "get_transition_graph"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

bool any_type_starts_with(const std::vector<std::string>& types, std::string_view prefix) {
  for (const std::string& type : types) {
    if (type.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::string_view parent_namespace(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

std::string_view last_part(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_infrastructure_topic(std::string_view name, const std::vector<std::string>& types) {
  if (name == "/parameter_events" || name == "/rosout") return true;
  const std::string_view last = last_part(name);
  // Compared by last part, so a namespaced /robot3/tf_static counts as well.
  if (last == "tf_static") return true;
  return last == "transition_event" && any_type_starts_with(types, "lifecycle_msgs/msg/TransitionEvent");
}

bool is_infrastructure_service(std::string_view name, const std::vector<std::string>& types) {
  const std::string_view last = last_part(name);
  if (among(kParameterServices, last) || last == "get_type_description") return true;
  // Names such as get_state could belong to anyone, so a lifecycle type must confirm them; with no
  // types the answer is false.
  return among(kLifecycleServices, last) && any_type_starts_with(types, "lifecycle_msgs/srv/");
}

bool is_hidden(std::string_view name) {
  for (std::size_t at = name.find('/'); at != std::string_view::npos; at = name.find('/', at + 1)) {
    if (at + 1 < name.size() && name[at + 1] == '_') return true;
  }
  // The loop looks only behind slashes; this covers a name that starts without one.
  return !name.empty() && name[0] == '_';
}

std::optional<ActionPart> action_part_of(std::string_view name, ActionPartKind kind) {
  constexpr std::string_view kMarker = "/_action/";
  const auto at = name.rfind(kMarker);
  // A marker at position 0 would leave the action without a name.
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view part = name.substr(at + kMarker.size());
  const bool service = part == "send_goal" || part == "cancel_goal" || part == "get_result";
  const bool topic = part == "feedback" || part == "status";
  // The part must fit the kind: a topic ending in /_action/send_goal is no action part.
  if (kind == ActionPartKind::Service ? !service : !topic) return std::nullopt;
  return ActionPart{name.substr(0, at), part};
}

bool glob_match(std::string_view pattern, std::string_view name) {
  // Without FNM_PATHNAME in the flags, * crosses slashes. The copies supply the terminating NUL
  // that fnmatch needs and a view may lack.
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

}  // namespace vellumor
