/* rcl-lite: QoS policies and profiles, endpoint kinds. */
#ifndef RMW__TYPES_H_
#define RMW__TYPES_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "rmw/ret_types.h"
#include "rmw/time.h"
#include "rmw/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* In C++ the policy enums get int as their fixed underlying type, so that any number a middleware (or
   the scripted test graph) stores is a valid value; the values and sizes are those of C. */
#ifdef __cplusplus
#define RMW_LITE_ENUM_BASE : int
#else
#define RMW_LITE_ENUM_BASE
#endif

#define RMW_GID_STORAGE_SIZE 16u

/* Humble's and Jazzy's rmw/types.h declare MANUAL_BY_NODE deprecated, so naming it fails a -Werror
   build against real ROS 2. It is deprecated here too, so that such code fails our own -Werror build
   first, not a user's workspace. */
#define RMW_LITE_DEPRECATED(msg) __attribute__((deprecated(msg)))

typedef enum RMW_PUBLIC_TYPE rmw_qos_history_policy_e RMW_LITE_ENUM_BASE{
    RMW_QOS_POLICY_HISTORY_SYSTEM_DEFAULT = 0, RMW_QOS_POLICY_HISTORY_KEEP_LAST = 1,
    RMW_QOS_POLICY_HISTORY_KEEP_ALL = 2, RMW_QOS_POLICY_HISTORY_UNKNOWN = 3} rmw_qos_history_policy_t;

typedef enum RMW_PUBLIC_TYPE rmw_qos_reliability_policy_e RMW_LITE_ENUM_BASE{
    RMW_QOS_POLICY_RELIABILITY_SYSTEM_DEFAULT = 0, RMW_QOS_POLICY_RELIABILITY_RELIABLE = 1,
    RMW_QOS_POLICY_RELIABILITY_BEST_EFFORT = 2, RMW_QOS_POLICY_RELIABILITY_UNKNOWN = 3,
    RMW_QOS_POLICY_RELIABILITY_BEST_AVAILABLE = 4} rmw_qos_reliability_policy_t;

typedef enum RMW_PUBLIC_TYPE rmw_qos_durability_policy_e RMW_LITE_ENUM_BASE{
    RMW_QOS_POLICY_DURABILITY_SYSTEM_DEFAULT = 0, RMW_QOS_POLICY_DURABILITY_TRANSIENT_LOCAL = 1,
    RMW_QOS_POLICY_DURABILITY_VOLATILE = 2, RMW_QOS_POLICY_DURABILITY_UNKNOWN = 3,
    RMW_QOS_POLICY_DURABILITY_BEST_AVAILABLE = 4} rmw_qos_durability_policy_t;

typedef enum RMW_PUBLIC_TYPE rmw_qos_liveliness_policy_e RMW_LITE_ENUM_BASE{
    RMW_QOS_POLICY_LIVELINESS_SYSTEM_DEFAULT = 0,
    RMW_QOS_POLICY_LIVELINESS_AUTOMATIC = 1,
    RMW_QOS_POLICY_LIVELINESS_MANUAL_BY_NODE RMW_LITE_DEPRECATED(
        "liveliness manual by node is deprecated; use manual by topic") = 2,
    RMW_QOS_POLICY_LIVELINESS_MANUAL_BY_TOPIC = 3,
    RMW_QOS_POLICY_LIVELINESS_UNKNOWN = 4,
    RMW_QOS_POLICY_LIVELINESS_BEST_AVAILABLE = 5} rmw_qos_liveliness_policy_t;

typedef struct RMW_PUBLIC_TYPE rmw_qos_profile_s {
  rmw_qos_history_policy_t history;
  size_t depth;
  rmw_qos_reliability_policy_t reliability;
  rmw_qos_durability_policy_t durability;
  rmw_time_t deadline;
  rmw_time_t lifespan;
  rmw_qos_liveliness_policy_t liveliness;
  rmw_time_t liveliness_lease_duration;
  bool avoid_ros_namespace_conventions;
} rmw_qos_profile_t;

typedef enum RMW_PUBLIC_TYPE rmw_endpoint_type_e RMW_LITE_ENUM_BASE{
    RMW_ENDPOINT_INVALID = 0, RMW_ENDPOINT_PUBLISHER = 1, RMW_ENDPOINT_SUBSCRIPTION = 2} rmw_endpoint_type_t;

#ifdef __cplusplus
}
#endif

#endif
