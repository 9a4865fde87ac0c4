// rmw_topic_endpoint_info_t and its array: init, setters, fini.
#include <cstring>

#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rmw/topic_endpoint_info_array.h"

namespace vellumor::rcl_lite {
namespace {

// Frees the three strings the info owns, but not the info itself, which may be an element of an
// array. The casts are needed because the fields are const although the strings were allocated
// here. Clearing the info afterwards leaves no dangling pointers, so releasing it again finds only
// nulls.
void release_endpoint(rmw_topic_endpoint_info_t* info, rcutils_allocator_t* allocator) {
  allocator->deallocate(const_cast<char*>(info->node_name), allocator->state);
  allocator->deallocate(const_cast<char*>(info->node_namespace), allocator->state);
  allocator->deallocate(const_cast<char*>(info->topic_type), allocator->state);
  *info = {};
}

// Gives the field its own copy of value, so the caller may discard the original. The copy is later
// freed by release_endpoint, which must be given the same allocator that made it.
rmw_ret_t set_string(const char** field, const char* value, rcutils_allocator_t* allocator) {
  if (value == nullptr || !allocator_is_valid(allocator)) {
    set_error("endpoint string or allocator is invalid");
    return RMW_RET_INVALID_ARGUMENT;
  }
  // Held in a local until it is known to be good, so a failed allocation leaves the field
  // unchanged.
  char* copy = duplicate(value, std::strlen(value), *allocator);
  if (copy == nullptr) {
    set_error("failed to allocate an endpoint string");
    return RMW_RET_BAD_ALLOC;
  }
  *field = copy;
  return RMW_RET_OK;
}

// Sets the error and yields the code together, so the setters can reject a null argument in one
// statement.
rmw_ret_t invalid_info() {
  set_error("topic endpoint info is null");
  return RMW_RET_INVALID_ARGUMENT;
}

}  // namespace

// Dereferences the array, so callers check for null first. Both members count: calloc may return a
// non-null pointer for 0 elements, and an array initialised with size 0 is then not zero until it
// is finalised.
bool endpoint_array_is_zero(const rmw_topic_endpoint_info_array_t* array) {
  return array->size == 0 && array->info_array == nullptr;
}

// Overwrites the array without looking at its old contents, so it expects one that owns nothing.
// The elements still have to be filled through the setters.
rcl_ret_t endpoint_array_init(rmw_topic_endpoint_info_array_t* array, std::size_t size,
                              rcutils_allocator_t* allocator) {
  if (array == nullptr || !allocator_is_valid(allocator)) {
    set_error("endpoint array or allocator is invalid");
    return RMW_RET_INVALID_ARGUMENT;
  }
  // Zeroed memory makes every string pointer start as null, so an array filled only in part can
  // still be finalised.
  array->info_array = static_cast<rmw_topic_endpoint_info_t*>(
      allocator->zero_allocate(size, sizeof(rmw_topic_endpoint_info_t), allocator->state));
  // A null result is an error only when elements were asked for, because calloc may return null
  // for size 0.
  if (array->info_array == nullptr && size != 0) {
    set_error("failed to allocate the endpoint array");
    return RMW_RET_BAD_ALLOC;
  }
  // Set only once the storage exists, so a failed init of a zeroed array leaves it zeroed.
  array->size = size;
  return RMW_RET_OK;
}

// Releases everything the array owns and then zeroes it, so finalising it again succeeds and frees
// nothing.
rcl_ret_t endpoint_array_fini(rmw_topic_endpoint_info_array_t* array, rcutils_allocator_t* allocator) {
  if (array == nullptr || !allocator_is_valid(allocator)) {
    set_error("endpoint array or allocator is invalid");
    return RMW_RET_INVALID_ARGUMENT;
  }
  // With no storage the size is ignored, so a null info_array with a nonzero size is not walked.
  if (array->info_array != nullptr) {
    // The strings go before the storage, because their pointers live in it.
    for (std::size_t i = 0; i < array->size; ++i) release_endpoint(&array->info_array[i], allocator);
    allocator->deallocate(array->info_array, allocator->state);
  }
  *array = {};
  return RMW_RET_OK;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rmw_topic_endpoint_info_t rmw_get_zero_initialized_topic_endpoint_info(void) { return {}; }

// Releases the strings of a single info; the structure stays with the caller. Elements of an array
// are released by the array's own fini.
rmw_ret_t rmw_topic_endpoint_info_fini(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                       rcutils_allocator_t* allocator) {
  if (topic_endpoint_info == nullptr) return invalid_info();
  if (!allocator_is_valid(allocator)) {
    set_error("allocator is invalid");
    return RMW_RET_INVALID_ARGUMENT;
  }
  release_endpoint(topic_endpoint_info, allocator);
  return RMW_RET_OK;
}

rmw_ret_t rmw_topic_endpoint_info_set_topic_type(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                 const char* topic_type, rcutils_allocator_t* allocator) {
  if (topic_endpoint_info == nullptr) return invalid_info();
  return set_string(&topic_endpoint_info->topic_type, topic_type, allocator);
}

rmw_ret_t rmw_topic_endpoint_info_set_node_name(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                const char* node_name, rcutils_allocator_t* allocator) {
  if (topic_endpoint_info == nullptr) return invalid_info();
  return set_string(&topic_endpoint_info->node_name, node_name, allocator);
}

rmw_ret_t rmw_topic_endpoint_info_set_node_namespace(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                     const char* node_namespace,
                                                     rcutils_allocator_t* allocator) {
  if (topic_endpoint_info == nullptr) return invalid_info();
  return set_string(&topic_endpoint_info->node_namespace, node_namespace, allocator);
}

rmw_ret_t rmw_topic_endpoint_info_set_endpoint_type(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                    rmw_endpoint_type_t type) {
  if (topic_endpoint_info == nullptr) return invalid_info();
  // Stored by value, so this setter needs no allocator and fini has nothing to free for it.
  topic_endpoint_info->endpoint_type = type;
  return RMW_RET_OK;
}

rmw_ret_t rmw_topic_endpoint_info_set_topic_type_hash(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                      const rosidl_type_hash_t* type_hash) {
  if (topic_endpoint_info == nullptr || type_hash == nullptr) return invalid_info();
  // Copies the whole hash into the info, so the caller's object need not outlive the call.
  topic_endpoint_info->topic_type_hash = *type_hash;
  return RMW_RET_OK;
}

rmw_ret_t rmw_topic_endpoint_info_set_gid(rmw_topic_endpoint_info_t* topic_endpoint_info, const uint8_t* gid,
                                          size_t size) {
  if (topic_endpoint_info == nullptr || gid == nullptr) return invalid_info();
  // Must come before the copy: the destination has a fixed size, and a longer gid would run past
  // its end.
  if (size > RMW_GID_STORAGE_SIZE) {
    set_error("gid is longer than RMW_GID_STORAGE_SIZE");
    return RMW_RET_INVALID_ARGUMENT;
  }
  // Clears the whole field first, so a gid shorter than the storage is padded with zeros and no
  // bytes of an earlier, longer one remain. A size of 0 simply clears it.
  std::memset(topic_endpoint_info->endpoint_gid, 0, RMW_GID_STORAGE_SIZE);
  std::memcpy(topic_endpoint_info->endpoint_gid, gid, size);
  return RMW_RET_OK;
}

rmw_ret_t rmw_topic_endpoint_info_set_qos_profile(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                                  const rmw_qos_profile_t* qos_profile) {
  if (topic_endpoint_info == nullptr || qos_profile == nullptr) return invalid_info();
  topic_endpoint_info->qos_profile = *qos_profile;
  return RMW_RET_OK;
}

rmw_topic_endpoint_info_array_t rmw_get_zero_initialized_topic_endpoint_info_array(void) {
  note("rmw_get_zero_initialized_topic_endpoint_info_array");
  return {};
}

rmw_ret_t rmw_topic_endpoint_info_array_check_zero(
    rmw_topic_endpoint_info_array_t* topic_endpoint_info_array) {
  // The null test must stay first, since endpoint_array_is_zero reads through the pointer.
  if (topic_endpoint_info_array == nullptr || !endpoint_array_is_zero(topic_endpoint_info_array)) {
    set_error("topic endpoint info array is not zero-initialized");
    return RMW_RET_INVALID_ARGUMENT;
  }
  return RMW_RET_OK;
}

// The work sits in endpoint_array_init, which code inside the library can call without passing
// through this public entry and its guard.
rmw_ret_t rmw_topic_endpoint_info_array_init_with_size(
    rmw_topic_endpoint_info_array_t* topic_endpoint_info_array, size_t size, rcutils_allocator_t* allocator) {
  return guarded("rmw_topic_endpoint_info_array_init_with_size", [&]() -> rcl_ret_t {
    return endpoint_array_init(topic_endpoint_info_array, size, allocator);
  });
}

// Needs the allocator that was given to the init and to the string setters, because it frees both
// the storage and the strings with it.
rmw_ret_t rmw_topic_endpoint_info_array_fini(rmw_topic_endpoint_info_array_t* topic_endpoint_info_array,
                                             rcutils_allocator_t* allocator) {
  return guarded_fini("rmw_topic_endpoint_info_array_fini",
                      [&] { return endpoint_array_fini(topic_endpoint_info_array, allocator); });
}

}  // extern "C"
