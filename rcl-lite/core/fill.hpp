#pragma once
// Builders of the C result structures, for backends: each fills a zero-initialised output with the
// given allocator, or leaves it zero-initialised and returns RCL_RET_BAD_ALLOC (error string set).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rcl/types.h"
#include "rcutils/allocator.h"
#include "rcutils/types/string_array.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"
#include "rmw/types.h"
#include "rosidl_runtime_c/type_hash.h"

namespace vellumor::rcl_lite {

// One name (topic or service) with its type names, in the order given.
struct NameAndTypes {
  std::string name;
  std::vector<std::string> types;
};

// One endpoint of a topic, as rmw_topic_endpoint_info_t carries it.
struct EndpointRecord {
  std::string node_name;
  std::string node_namespace;
  std::string topic_type;
  rosidl_type_hash_t topic_type_hash{};
  rmw_endpoint_type_t endpoint_type = RMW_ENDPOINT_INVALID;
  std::array<std::uint8_t, RMW_GID_STORAGE_SIZE> gid{};
  rmw_qos_profile_t qos{};
};

rcl_ret_t fill_string_array(const std::vector<std::string>& strings, rcutils_allocator_t allocator,
                            rcutils_string_array_t* out);

// names[i] and types[i] from entries[i]; names may repeat.
rcl_ret_t fill_names_and_types(const std::vector<NameAndTypes>& entries, rcutils_allocator_t* allocator,
                               rmw_names_and_types_t* out);

rcl_ret_t fill_endpoints(const std::vector<EndpointRecord>& endpoints, rcutils_allocator_t* allocator,
                         rmw_topic_endpoint_info_array_t* out);

}  // namespace vellumor::rcl_lite
