#pragma once
// Helpers shared by the core's sources; never reported to the backend as calls.

#include <cstddef>

#include "rcl/types.h"
#include "rcutils/allocator.h"
#include "rcutils/types/string_array.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"

namespace vellumor::rcl_lite {

rcutils_allocator_t default_allocator();
// Inline: every array of every graph result checks its allocator.
inline bool allocator_is_valid(const rcutils_allocator_t* allocator) {
  return allocator != nullptr && allocator->allocate != nullptr && allocator->deallocate != nullptr &&
         allocator->reallocate != nullptr && allocator->zero_allocate != nullptr;
}

// A NUL-terminated copy of length bytes of text, or NULL when allocation fails.
char* duplicate(const char* text, std::size_t length, rcutils_allocator_t allocator);

rcl_ret_t string_array_init(rcutils_string_array_t* array, std::size_t size,
                            const rcutils_allocator_t* allocator);
rcl_ret_t string_array_fini(rcutils_string_array_t* array);

rcl_ret_t names_and_types_init(rmw_names_and_types_t* names_and_types, std::size_t size,
                               rcutils_allocator_t* allocator);
rcl_ret_t names_and_types_fini(rmw_names_and_types_t* names_and_types);
bool names_and_types_is_zero(const rmw_names_and_types_t* names_and_types);

rcl_ret_t endpoint_array_init(rmw_topic_endpoint_info_array_t* array, std::size_t size,
                              rcutils_allocator_t* allocator);
rcl_ret_t endpoint_array_fini(rmw_topic_endpoint_info_array_t* array, rcutils_allocator_t* allocator);
bool endpoint_array_is_zero(const rmw_topic_endpoint_info_array_t* array);

}  // namespace vellumor::rcl_lite
