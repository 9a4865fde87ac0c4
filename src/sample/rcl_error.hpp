#pragma once
// The failure of a ROS 2 client library call: its rcl_ret_t code.

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

struct RclError {
  std::int32_t code = 1;
  bool operator==(const RclError&) const = default;
};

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
