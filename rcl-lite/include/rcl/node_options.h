/* rcl-lite: options of rcl_node_init. */
#ifndef RCL__NODE_OPTIONS_H_
#define RCL__NODE_OPTIONS_H_

#include <stdbool.h>

#include "rcl/allocator.h"
#include "rcl/arguments.h"
#include "rcl/visibility_control.h"
#include "rmw/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rcl_node_options_s {
  rcl_allocator_t allocator;
  bool use_global_arguments;
  rcl_arguments_t arguments;
  bool enable_rosout;
  rmw_qos_profile_t rosout_qos;
} rcl_node_options_t;

/* The default allocator, global arguments, rosout enabled with its usual QoS. */
RCL_PUBLIC rcl_node_options_t rcl_node_get_default_options(void);

#ifdef __cplusplus
}
#endif

#endif
