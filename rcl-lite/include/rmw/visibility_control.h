/* rcl-lite: symbol visibility of the rmw slice (static library: nothing to export). */
#ifndef RMW__VISIBILITY_CONTROL_H_
#define RMW__VISIBILITY_CONTROL_H_

#define RMW_PUBLIC
#define RMW_PUBLIC_TYPE
#define RMW_WARN_UNUSED __attribute__((warn_unused_result))

#endif
