// rcutils_string_array_t: init and fini.
#include "rcutils/types/string_array.h"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"

namespace vellumor::rcl_lite {

// Overwrites the fields without looking at them, so an array that still owns strings must be
// finalized first or they leak.
rcl_ret_t string_array_init(rcutils_string_array_t* array, std::size_t size,
                            const rcutils_allocator_t* allocator) {
  if (array == nullptr || !allocator_is_valid(allocator)) {
    set_error("string array or allocator is invalid");
    return RCUTILS_RET_INVALID_ARGUMENT;
  }
  array->size = size;
  // Stored by value, so string_array_fini needs no allocator argument. Strings later put into data
  // must come from this same allocator.
  array->allocator = *allocator;
  // Zeroed slots let a partly filled array be finalized: with size 3 and one string set,
  // string_array_fini releases one string and passes two nulls to deallocate.
  array->data = static_cast<char**>(allocator->zero_allocate(size, sizeof(char*), allocator->state));
  // Null is a failure only when slots were requested. The size then returns to 0 so that the array
  // does not claim slots it lacks.
  if (array->data == nullptr && size != 0) {
    array->size = 0;
    set_error("failed to allocate string array");
    return RCUTILS_RET_BAD_ALLOC;
  }
  return RCUTILS_RET_OK;
}

rcl_ret_t string_array_fini(rcutils_string_array_t* array) {
  if (array == nullptr) {
    set_error("string array is null");
    return RCUTILS_RET_INVALID_ARGUMENT;
  }
  // Comes before the allocator check because a zero-initialized array has no valid allocator and
  // must still finalize with OK.
  if (array->data == nullptr) return RCUTILS_RET_OK;
  if (!allocator_is_valid(&array->allocator)) {
    set_error("string array has an invalid allocator");
    return RCUTILS_RET_INVALID_ARGUMENT;
  }
  for (std::size_t i = 0; i < array->size; ++i)
    array->allocator.deallocate(array->data[i], array->allocator.state);
  array->allocator.deallocate(array->data, array->allocator.state);
  // Clearing data makes a second fini return early instead of freeing twice.
  array->data = nullptr;
  array->size = 0;
  return RCUTILS_RET_OK;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcutils_string_array_t rcutils_get_zero_initialized_string_array(void) {
  note("rcutils_get_zero_initialized_string_array");
  return {};
}

rcutils_ret_t rcutils_string_array_init(rcutils_string_array_t* string_array, size_t size,
                                        const rcutils_allocator_t* allocator) {
  return guarded("rcutils_string_array_init",
                 [&]() -> rcl_ret_t { return string_array_init(string_array, size, allocator); });
}

rcutils_ret_t rcutils_string_array_fini(rcutils_string_array_t* string_array) {
  return guarded_fini("rcutils_string_array_fini", [&] { return string_array_fini(string_array); });
}

}  // extern "C"
