/*
 * Turns a client library code into text by searching the code table in order; a code not listed
 * there, such as 203, prints as RclError(203).
 */
#include "sample/rcl_error.hpp"

namespace vellumor {

std::string_view rcl_ret_name(std::int32_t code) {
  for (const auto& [value, name] : kRclCodeNames) {
    if (value == code) return name;
  }
  return {};
}

std::string to_string(RclError error) {
  std::string_view name = rcl_ret_name(error.code);
  if (!name.empty()) return std::string(name);
  return "RclError(" + std::to_string(error.code) + ")";
}

}  // namespace vellumor
