/* rcl-lite: the endpoints of a topic. */
#ifndef RMW__TOPIC_ENDPOINT_INFO_ARRAY_H_
#define RMW__TOPIC_ENDPOINT_INFO_ARRAY_H_

#include <stddef.h>

#include "rcutils/allocator.h"
#include "rmw/topic_endpoint_info.h"
#include "rmw/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RMW_PUBLIC_TYPE rmw_topic_endpoint_info_array_s {
  size_t size;
  rmw_topic_endpoint_info_t* info_array;
} rmw_topic_endpoint_info_array_t;

RMW_PUBLIC rmw_topic_endpoint_info_array_t rmw_get_zero_initialized_topic_endpoint_info_array(void);

/* RMW_RET_OK when size is 0 and info_array NULL, RMW_RET_INVALID_ARGUMENT otherwise. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t
rmw_topic_endpoint_info_array_check_zero(rmw_topic_endpoint_info_array_t* topic_endpoint_info_array);

/* size zero-initialised entries. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_array_init_with_size(
    rmw_topic_endpoint_info_array_t* topic_endpoint_info_array, size_t size, rcutils_allocator_t* allocator);

/* Releases every entry's strings and the array, and zeroes the structure; a NULL info_array is nothing
   to release. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_array_fini(
    rmw_topic_endpoint_info_array_t* topic_endpoint_info_array, rcutils_allocator_t* allocator);

#ifdef __cplusplus
}
#endif

#endif
