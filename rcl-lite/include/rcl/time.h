/* rcl-lite: clocks (created and released; rcl-lite never advances ROS time). */
#ifndef RCL__TIME_H_
#define RCL__TIME_H_

#include <stddef.h>
#include <stdint.h>

#include "rcl/allocator.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the clock handle and its time value, a signed 64-bit count of nanoseconds; a clock goes
   from rcl_clock_init to rcl_clock_fini, and its type tells which time source it stands for. */
typedef int64_t rcl_time_point_value_t;

typedef enum rcl_clock_type_e {
  RCL_CLOCK_UNINITIALIZED = 0,
  RCL_ROS_TIME = 1,
  RCL_SYSTEM_TIME = 2,
  RCL_STEADY_TIME = 3
} rcl_clock_type_t;

struct rcl_jump_callback_info_s;

typedef struct rcl_clock_s {
  rcl_clock_type_t type;
  struct rcl_jump_callback_info_s* jump_callbacks;
  size_t num_jump_callbacks;
  /* Takes a data pointer as its first argument, which lets one function serve several clocks with
     different state. */
  rcl_ret_t (*get_now)(void* data, rcl_time_point_value_t* now);
  void* data;
  rcl_allocator_t allocator;
} rcl_clock_t;

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_clock_init(rcl_clock_type_t clock_type, rcl_clock_t* clock,
                                                    rcl_allocator_t* allocator);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_clock_fini(rcl_clock_t* clock);

#ifdef __cplusplus
}
#endif

#endif
