/* rcl-lite: the parsed command-line arguments of a context. */
#ifndef RCL__ARGUMENTS_H_
#define RCL__ARGUMENTS_H_

#include "rcl/allocator.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"
#include "rcl_yaml_param_parser/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rcl_arguments_impl_s;

typedef struct rcl_arguments_s {
  struct rcl_arguments_impl_s* impl;
} rcl_arguments_t;

RCL_PUBLIC rcl_arguments_t rcl_get_zero_initialized_arguments(void);

/* The parameter overrides of the arguments. *parameter_overrides must be NULL on entry; it stays NULL when
   there are none, otherwise the caller releases it with rcl_yaml_node_struct_fini. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_arguments_get_param_overrides(const rcl_arguments_t* arguments,
                                                                       rcl_params_t** parameter_overrides);

#ifdef __cplusplus
}
#endif

#endif
