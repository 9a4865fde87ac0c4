#pragma once
// The ROS naming rules for node names and namespaces.

#include <string>
#include <string_view>

namespace vellumor::rcl_lite {

inline constexpr std::size_t kMaxNodeNameLength = 255;
inline constexpr std::size_t kMaxNamespaceLength = 245;

// Letters, digits and '_', not starting with a digit, 1 to 255 bytes.
bool is_valid_node_name(std::string_view name);

// Absolute: "/" alone, or "/"-separated tokens of letters, digits and '_' that do not start with a digit
// (no empty token, so no "//" and no trailing "/"), at most 245 bytes.
bool is_valid_namespace(std::string_view namespace_);

// What rcl_node_init makes of a namespace before validating it: "" becomes "/", and a namespace without
// a leading "/" gets one.
std::string absolute_namespace(std::string_view namespace_);

}  // namespace vellumor::rcl_lite
