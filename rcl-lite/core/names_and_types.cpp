// rmw_names_and_types_t: init, fini and the zero check.
#include "rmw/names_and_types.h"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rcl/graph.h"

namespace vellumor::rcl_lite {

// Tests the three fields that own or count memory and ignores names.allocator, so a result with
// only its allocator set still counts as zero. The pointer is dereferenced unchecked, so callers
// rule out null first, as rmw_names_and_types_check_zero does.
bool names_and_types_is_zero(const rmw_names_and_types_t* names_and_types) {
  return names_and_types->names.size == 0 && names_and_types->names.data == nullptr &&
         names_and_types->types == nullptr;
}

// Builds two parallel arrays of size entries, where types[i] holds the type names of
// names.data[i]. Every slot starts zeroed, so names_and_types_fini also works on a result that was
// filled only in part.
rcl_ret_t names_and_types_init(rmw_names_and_types_t* names_and_types, std::size_t size,
                               rcutils_allocator_t* allocator) {
  if (names_and_types == nullptr || !allocator_is_valid(allocator)) {
    set_error("names and types or allocator is invalid");
    return RMW_RET_INVALID_ARGUMENT;
  }
  // The names come first because this call also stores the allocator in names.allocator, from
  // which names_and_types_fini later takes it.
  if (rcl_ret_t code = string_array_init(&names_and_types->names, size, allocator); code != RCL_RET_OK)
    return code;
  names_and_types->types = static_cast<rcutils_string_array_t*>(
      allocator->zero_allocate(size, sizeof(rcutils_string_array_t), allocator->state));
  // A null block is accepted for size 0, since an allocator may return null for an empty request.
  // For any other size the names are released again, so a failed init leaves no allocation behind.
  if (names_and_types->types == nullptr && size != 0) {
    (void)string_array_fini(&names_and_types->names);
    set_error("failed to allocate the type arrays");
    return RMW_RET_BAD_ALLOC;
  }
  return RMW_RET_OK;
}

// Releases as much as there is: the type arrays are counted by names.size, whether or not names.data
// is set, since a faulty result may null either pointer.
rcl_ret_t names_and_types_fini(rmw_names_and_types_t* names_and_types) {
  if (names_and_types == nullptr) {
    set_error("names and types is null");
    return RMW_RET_INVALID_ARGUMENT;
  }
  rcutils_allocator_t allocator = names_and_types->names.allocator;
  // The allocator is checked only when there are type arrays to free. A zero-initialized result,
  // whose allocator has no functions, therefore passes through and returns OK.
  if (names_and_types->types != nullptr) {
    if (!allocator_is_valid(&allocator)) {
      set_error("names and types has an invalid allocator");
      return RMW_RET_INVALID_ARGUMENT;
    }
    // This has to run before the names are released, because string_array_fini resets names.size,
    // the only count of the type arrays. If one entry fails, types stays set and a repeated call
    // skips the entries already emptied.
    for (std::size_t i = 0; i < names_and_types->names.size; ++i) {
      if (rcl_ret_t code = string_array_fini(&names_and_types->types[i]); code != RCL_RET_OK) return code;
    }
    allocator.deallocate(names_and_types->types, allocator.state);
    names_and_types->types = nullptr;
  }
  if (rcl_ret_t code = string_array_fini(&names_and_types->names); code != RCL_RET_OK) return code;
  // string_array_fini returns early when names.data is null and leaves the size as it was, so the
  // size is cleared here for that case too.
  names_and_types->names.size = 0;
  return RMW_RET_OK;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rmw_names_and_types_t rmw_get_zero_initialized_names_and_types(void) {
  note("rmw_get_zero_initialized_names_and_types");
  return {};
}

rmw_ret_t rmw_names_and_types_check_zero(rmw_names_and_types_t* names_and_types) {
  if (names_and_types == nullptr || !names_and_types_is_zero(names_and_types)) {
    set_error("names and types is not zero-initialized");
    return RMW_RET_INVALID_ARGUMENT;
  }
  return RMW_RET_OK;
}

rmw_ret_t rmw_names_and_types_init(rmw_names_and_types_t* names_and_types, size_t size,
                                   rcutils_allocator_t* allocator) {
  return guarded("rmw_names_and_types_init",
                 [&]() -> rcl_ret_t { return names_and_types_init(names_and_types, size, allocator); });
}

rmw_ret_t rmw_names_and_types_fini(rmw_names_and_types_t* names_and_types) {
  return guarded_fini("rmw_names_and_types_fini", [&] { return names_and_types_fini(names_and_types); });
}

rcl_ret_t rcl_names_and_types_init(rcl_names_and_types_t* names_and_types, size_t size,
                                   rcl_allocator_t* allocator) {
  return names_and_types_init(names_and_types, size, allocator);
}

rcl_ret_t rcl_names_and_types_fini(rcl_names_and_types_t* names_and_types) {
  return names_and_types_fini(names_and_types);
}

}  // extern "C"
