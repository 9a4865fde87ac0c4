/* rcl-lite: options of rcl_init. */
#ifndef RCL__INIT_OPTIONS_H_
#define RCL__INIT_OPTIONS_H_

#include "rcl/allocator.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares an options handle that keeps its contents behind impl, so callers depend only on a
   pointer; the usual order is zero-initialise, init, pass to rcl_init, fini. */
struct rcl_init_options_impl_s;

typedef struct rcl_init_options_s {
  struct rcl_init_options_impl_s* impl;
} rcl_init_options_t;

/* Gives the starting value for a variable that rcl_init_options_init then fills. */
RCL_PUBLIC rcl_init_options_t rcl_get_zero_initialized_init_options(void);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_init_options_init(rcl_init_options_t* init_options,
                                                           rcl_allocator_t allocator);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_init_options_fini(rcl_init_options_t* init_options);

#ifdef __cplusplus
}
#endif

#endif
