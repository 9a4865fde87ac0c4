/* rcl-lite: the context that rcl_init creates. */
#ifndef RCL__CONTEXT_H_
#define RCL__CONTEXT_H_

#include <stdbool.h>
#include <stdint.h>

#include "rcl/arguments.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rcl_context_impl_s;

typedef struct rcl_context_s {
  rcl_arguments_t global_arguments;
  struct rcl_context_impl_s* impl;
  uint64_t instance_id; /* nonzero while the context is valid */
} rcl_context_t;

RCL_PUBLIC rcl_context_t rcl_get_zero_initialized_context(void);

/* Releases a context that is shut down (or was never initialised). */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_context_fini(rcl_context_t* context);

/* True between a successful rcl_init and rcl_shutdown. */
RCL_PUBLIC bool rcl_context_is_valid(const rcl_context_t* context);

#ifdef __cplusplus
}
#endif

#endif
