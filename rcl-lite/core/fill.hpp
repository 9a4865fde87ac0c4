#pragma once
// Builders of the C result structures, for backends: each fills a zero-initialised output with the
// given allocator, or leaves it zero-initialised and returns RCL_RET_BAD_ALLOC (error string set).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"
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

// The same from views, for a backend that answers from data of its own without copying it first.

// count strings, the i-th being text(i) (a std::string_view).
template <class Text>
rcl_ret_t fill_string_array(std::size_t count, Text&& text, rcutils_allocator_t allocator,
                            rcutils_string_array_t* out);

// From entries sorted by name, each with `name`, `type` (std::string_view) and `has_type`: the
// consecutive entries of one name make that name with their types; an entry whose has_type is false
// adds its name alone.
template <class Entry>
rcl_ret_t fill_grouped_names_and_types(std::span<const Entry> entries, rcutils_allocator_t* allocator,
                                       rmw_names_and_types_t* out);

rcl_ret_t graph_result_out_of_memory();

// Equal views, quickly when both view the same characters (as the entries of one name mostly do).
inline bool same_text(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

template <class Text>
rcl_ret_t fill_string_array(std::size_t count, Text&& text, rcutils_allocator_t allocator,
                            rcutils_string_array_t* out) {
  if (rcl_ret_t code = string_array_init(out, count, &allocator); code != RCL_RET_OK) return code;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view value = text(i);
    out->data[i] = duplicate(value.data(), value.size(), allocator);
    if (out->data[i] == nullptr) {
      (void)string_array_fini(out);
      *out = {};
      return graph_result_out_of_memory();
    }
  }
  return RCL_RET_OK;
}

template <class Entry>
rcl_ret_t fill_grouped_names_and_types(std::span<const Entry> entries, rcutils_allocator_t* allocator,
                                       rmw_names_and_types_t* out) {
  // The end of the group of entries that starts at `first`.
  const auto group_end = [&](std::size_t first) {
    std::size_t end = first + 1;
    while (end < entries.size() && same_text(entries[end].name, entries[first].name)) ++end;
    return end;
  };
  // Room for one name per entry, so one pass does; names.size becomes the number of names at the
  // end (the spare slots stay zero, nothing for fini to release).
  if (rcl_ret_t code = names_and_types_init(out, entries.size(), allocator); code != RCL_RET_OK) return code;
  std::size_t index = 0;
  for (std::size_t first = 0; first < entries.size(); ++index) {
    const std::size_t end = group_end(first);
    std::size_t types = 0;
    for (std::size_t i = first; i < end; ++i) types += entries[i].has_type ? 1 : 0;
    const std::string_view name = entries[first].name;
    out->names.data[index] = duplicate(name.data(), name.size(), *allocator);
    bool filled = out->names.data[index] != nullptr &&
                  string_array_init(&out->types[index], types, allocator) == RCL_RET_OK;
    for (std::size_t i = first, type = 0; filled && i < end; ++i) {
      if (!entries[i].has_type) continue;
      char*& slot = out->types[index].data[type++];
      slot = duplicate(entries[i].type.data(), entries[i].type.size(), *allocator);
      filled = slot != nullptr;
    }
    if (!filled) {
      (void)names_and_types_fini(out);
      *out = {};
      return graph_result_out_of_memory();
    }
    first = end;
  }
  out->names.size = index;
  return RCL_RET_OK;
}

}  // namespace vellumor::rcl_lite
