#pragma once
// The failure of a ROS 2 client library call: its rcl_ret_t code.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

struct RclError {
  std::int32_t code = 1;
  bool operator==(const RclError&) const = default;
};

struct RclCodeName {
  std::int32_t code;
  std::string_view name;
};

// The codes of the public rcl and rcl_action headers that the agent prints by
// name. 2000 is shared by rcl (EVENT_INVALID) and rcl_action; rcl's wins.
// src/ros checks every one against the headers it compiles with.
inline constexpr std::array<RclCodeName, 41> kRclCodeNames{{
    {1, "RCL_RET_ERROR"},
    {2, "RCL_RET_TIMEOUT"},
    {3, "RCL_RET_UNSUPPORTED"},
    {10, "RCL_RET_BAD_ALLOC"},
    {11, "RCL_RET_INVALID_ARGUMENT"},
    {100, "RCL_RET_ALREADY_INIT"},
    {101, "RCL_RET_NOT_INIT"},
    {102, "RCL_RET_MISMATCHED_RMW_ID"},
    {103, "RCL_RET_TOPIC_NAME_INVALID"},
    {104, "RCL_RET_SERVICE_NAME_INVALID"},
    {105, "RCL_RET_UNKNOWN_SUBSTITUTION"},
    {106, "RCL_RET_ALREADY_SHUTDOWN"},
    {200, "RCL_RET_NODE_INVALID"},
    {201, "RCL_RET_NODE_INVALID_NAME"},
    {202, "RCL_RET_NODE_INVALID_NAMESPACE"},
    {300, "RCL_RET_PUBLISHER_INVALID"},
    {400, "RCL_RET_SUBSCRIPTION_INVALID"},
    {401, "RCL_RET_SUBSCRIPTION_TAKE_FAILED"},
    {500, "RCL_RET_CLIENT_INVALID"},
    {501, "RCL_RET_CLIENT_TAKE_FAILED"},
    {600, "RCL_RET_SERVICE_INVALID"},
    {601, "RCL_RET_SERVICE_TAKE_FAILED"},
    {800, "RCL_RET_TIMER_INVALID"},
    {801, "RCL_RET_TIMER_CANCELED"},
    {900, "RCL_RET_WAIT_SET_INVALID"},
    {901, "RCL_RET_WAIT_SET_EMPTY"},
    {902, "RCL_RET_WAIT_SET_FULL"},
    {1001, "RCL_RET_INVALID_REMAP_RULE"},
    {1002, "RCL_RET_WRONG_LEXEME"},
    {1010, "RCL_RET_INVALID_PARAM_RULE"},
    {1020, "RCL_RET_INVALID_LOG_LEVEL_RULE"},
    {2000, "RCL_RET_EVENT_INVALID"},
    {2001, "RCL_RET_EVENT_TAKE_FAILED"},
    {2100, "RCL_RET_ACTION_GOAL_ACCEPTED"},
    {2101, "RCL_RET_ACTION_GOAL_REJECTED"},
    {2102, "RCL_RET_ACTION_CLIENT_INVALID"},
    {2103, "RCL_RET_ACTION_CLIENT_TAKE_FAILED"},
    {2200, "RCL_RET_ACTION_SERVER_INVALID"},
    {2201, "RCL_RET_ACTION_SERVER_TAKE_FAILED"},
    {2300, "RCL_RET_ACTION_GOAL_HANDLE_INVALID"},
    {2301, "RCL_RET_ACTION_GOAL_EVENT_INVALID"},
}};

// The code of a name in the table above, or -1.
constexpr std::int32_t rcl_ret_code(std::string_view name) {
  for (const auto& entry : kRclCodeNames) {
    if (entry.name == name) return entry.code;
  }
  return -1;
}

// The rcl constant's name ("RCL_RET_NODE_INVALID_NAME"), or empty for a code
// that has none in the set the agent names.
std::string_view rcl_ret_name(std::int32_t code);

// The name, or "RclError(<code>)" for a code without one.
std::string to_string(RclError error);

// By-node queries refuse a name or namespace that breaks the ROS naming rules.
inline constexpr std::int32_t kNodeInvalidName = 201;
inline constexpr std::int32_t kNodeInvalidNamespace = 202;
// A by-node query about a node that left the graph after it was listed.
inline constexpr std::int32_t kNodeNameNonExistent = 203;

}  // namespace vellumor
