/* rcl-lite: symbol visibility of the rcl slice (static library: nothing to export). */
#ifndef RCL__VISIBILITY_CONTROL_H_
#define RCL__VISIBILITY_CONTROL_H_

#define RCL_PUBLIC
#define RCL_WARN_UNUSED __attribute__((warn_unused_result))

#endif
