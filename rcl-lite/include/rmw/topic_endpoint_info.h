/* rcl-lite: one publisher or subscription of a topic. */
#ifndef RMW__TOPIC_ENDPOINT_INFO_H_
#define RMW__TOPIC_ENDPOINT_INFO_H_

#include <stddef.h>
#include <stdint.h>

#include "rcutils/allocator.h"
#include "rmw/types.h"
#include "rmw/visibility_control.h"
#include "rosidl_runtime_c/type_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RMW_PUBLIC_TYPE rmw_topic_endpoint_info_s {
  const char* node_name;
  const char* node_namespace;
  const char* topic_type;
  rosidl_type_hash_t topic_type_hash;
  rmw_endpoint_type_t endpoint_type;
  uint8_t endpoint_gid[RMW_GID_STORAGE_SIZE];
  rmw_qos_profile_t qos_profile;
} rmw_topic_endpoint_info_t;

RMW_PUBLIC rmw_topic_endpoint_info_t rmw_get_zero_initialized_topic_endpoint_info(void);

/* Releases the three strings with the allocator and zeroes the entry. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t
rmw_topic_endpoint_info_fini(rmw_topic_endpoint_info_t* topic_endpoint_info, rcutils_allocator_t* allocator);

/* The setters copy the string with the allocator; the entry must not hold one yet. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_topic_type(
    rmw_topic_endpoint_info_t* topic_endpoint_info, const char* topic_type, rcutils_allocator_t* allocator);
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_node_name(
    rmw_topic_endpoint_info_t* topic_endpoint_info, const char* node_name, rcutils_allocator_t* allocator);
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t
rmw_topic_endpoint_info_set_node_namespace(rmw_topic_endpoint_info_t* topic_endpoint_info,
                                           const char* node_namespace, rcutils_allocator_t* allocator);
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_endpoint_type(
    rmw_topic_endpoint_info_t* topic_endpoint_info, rmw_endpoint_type_t type);
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_topic_type_hash(
    rmw_topic_endpoint_info_t* topic_endpoint_info, const rosidl_type_hash_t* type_hash);
/* size must not exceed RMW_GID_STORAGE_SIZE; the rest of the GID is zeroed. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_gid(
    rmw_topic_endpoint_info_t* topic_endpoint_info, const uint8_t* gid, size_t size);
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_topic_endpoint_info_set_qos_profile(
    rmw_topic_endpoint_info_t* topic_endpoint_info, const rmw_qos_profile_t* qos_profile);

#ifdef __cplusplus
}
#endif

#endif
