/* Must not compile with warnings as errors: rcl-lite's rmw/types.h declares this enumerator deprecated,
   as the real one does, so that naming it fails our own build before a user's ROS 2 workspace. Built
   as C and as C++ by the test of the same name. */
#include "rmw/types.h"

int manual_by_node(void) { return (int)RMW_QOS_POLICY_LIVELINESS_MANUAL_BY_NODE; }
