/* rcl-lite: creating and shutting down a context. */
#ifndef RCL__INIT_H_
#define RCL__INIT_H_

#include "rcl/context.h"
#include "rcl/init_options.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads ROS_DOMAIN_ID and starts the graph backend; keeps copies of the arguments. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_init(int argc, char const* const* argv,
                                              const rcl_init_options_t* options, rcl_context_t* context);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_shutdown(rcl_context_t* context);

#ifdef __cplusplus
}
#endif

#endif
