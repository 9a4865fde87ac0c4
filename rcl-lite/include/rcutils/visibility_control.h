/* rcl-lite: symbol visibility of the rcutils slice (static library: nothing to export). */
#ifndef RCUTILS__VISIBILITY_CONTROL_H_
#define RCUTILS__VISIBILITY_CONTROL_H_

#define RCUTILS_PUBLIC
#define RCUTILS_WARN_UNUSED __attribute__((warn_unused_result))

#endif
