/*
 * Turns the parameter overrides that rcl has parsed into owned values in a ParameterTable.
 * copy_parameter_overrides walks the entries in order, lets selects_node decide which apply, and
 * has copy_value turn each parameter's variant into a ParameterValue. Strings and arrays are
 * deep-copied, so the table keeps no pointer into the rcl structures.
 */
#include "ros/parameter_overrides.hpp"

#include <rcl_yaml_param_parser/types.h>

#include <optional>

namespace vellumor {

namespace {

template <class T>
std::vector<T> copy_array(const T* values, std::size_t size) {
  if (values == nullptr) return {};
  return std::vector<T>(values, values + size);
}

std::vector<std::string> copy_strings(const rcutils_string_array_t& strings) {
  std::vector<std::string> copied;
  // A null element becomes an empty string, so the elements after it keep their index.
  for (std::size_t i = 0; i < strings.size; ++i) copied.emplace_back(strings.data[i] ? strings.data[i] : "");
  return copied;
}

// The value of the one member that is set; nothing when none is.
std::optional<ParameterValue> copy_value(const rcl_variant_t& value) {
  // The members are pointers, so each test asks whether a value is present, not what it is: an
  // override of `false` or 0 is still copied.
  if (value.bool_value) return ParameterValue(*value.bool_value);
  if (value.integer_value) return ParameterValue(*value.integer_value);
  if (value.double_value) return ParameterValue(*value.double_value);
  if (value.string_value) return ParameterValue(std::string(value.string_value));
  if (auto* bytes = value.byte_array_value) return ParameterValue(copy_array(bytes->values, bytes->size));
  if (auto* bools = value.bool_array_value) return ParameterValue(copy_array(bools->values, bools->size));
  if (auto* ints = value.integer_array_value) return ParameterValue(copy_array(ints->values, ints->size));
  if (auto* doubles = value.double_array_value)
    return ParameterValue(copy_array(doubles->values, doubles->size));
  if (auto* strings = value.string_array_value) return ParameterValue(copy_strings(*strings));
  return std::nullopt;
}

}  // namespace

bool selects_node(std::string_view selector, std::string_view fully_qualified_name, std::string_view name) {
  return selector == "/**" || selector == "**" || selector == fully_qualified_name || selector == name;
}

void copy_parameter_overrides(const rcl_params_t& overrides, std::string_view fully_qualified_name,
                              std::string_view name, ParameterTable& table) {
  for (std::size_t n = 0; n < overrides.num_nodes; ++n) {
    const char* selector = overrides.node_names[n];
    // The null test has to come first, because building a string_view from a null pointer is
    // undefined.
    if (selector == nullptr || !selects_node(selector, fully_qualified_name, name)) continue;
    const rcl_node_params_t& params = overrides.params[n];
    for (std::size_t p = 0; p < params.num_params; ++p) {
      std::optional<ParameterValue> value = copy_value(params.parameter_values[p]);
      if (params.parameter_names[p] != nullptr && value) table[params.parameter_names[p]] = std::move(*value);
    }
  }
}

}  // namespace vellumor
