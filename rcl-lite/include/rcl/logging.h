/* rcl-lite: logging configuration (rcl-lite logs nothing). */
#ifndef RCL__LOGGING_H_
#define RCL__LOGGING_H_

#include "rcl/allocator.h"
#include "rcl/arguments.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the logging setup call, which takes parsed arguments and an allocator, both read-only,
   and reports through a return code that callers must not ignore. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_logging_configure(const rcl_arguments_t* global_args,
                                                           const rcl_allocator_t* allocator);

#ifdef __cplusplus
}
#endif

#endif
