#pragma once
// ROS_DOMAIN_ID, read by rcl_init.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace vellumor::rcl_lite {

// The largest domain id: DDS's port mapping with its default parameters has no port for a larger one.
inline constexpr std::size_t kMaxDomainId = 232;

// The domain id, or the error text rcl gives: unset or empty means 0; otherwise an optional sign and
// decimal digits only ("ROS_DOMAIN_ID is not an integral number"), in 0..232 ("ROS_DOMAIN_ID is out of
// range"). The one reading of the variable: rcl-lite's rcl_init and graph-peer both use it.
std::variant<std::size_t, std::string> parse_domain_id(const char* value);

}  // namespace vellumor::rcl_lite
