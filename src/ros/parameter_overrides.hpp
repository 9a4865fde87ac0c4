#pragma once
// The node's parameter table, filled from the parameter overrides of the
// context's arguments. Nothing in the agent reads it; it exists so that node
// creation makes the calls (and can meet the failures) a ROS node makes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct rcl_params_s;  // rcl_params_t, declared by rcl_yaml_param_parser/types.h

namespace vellumor {

using ParameterValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::uint8_t>, std::vector<bool>,
                 std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>>;
using ParameterTable = std::map<std::string, ParameterValue, std::less<>>;

// An override entry applies to a node when its selector is "/**", "**", the
// node's fully qualified name or its plain name.
bool selects_node(std::string_view selector, std::string_view fully_qualified_name, std::string_view name);

// Copies every parameter of the entries that select the node; a later entry
// replaces an earlier value of the same name.
void copy_parameter_overrides(const rcl_params_s& overrides, std::string_view fully_qualified_name,
                              std::string_view name, ParameterTable& table);

}  // namespace vellumor
