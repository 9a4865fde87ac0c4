/* rcl-lite: everything of the rcl slice. */
#ifndef RCL__RCL_H_
#define RCL__RCL_H_

#include "rcl/allocator.h"
#include "rcl/arguments.h"
#include "rcl/context.h"
#include "rcl/error_handling.h"
#include "rcl/graph.h"
#include "rcl/init.h"
#include "rcl/init_options.h"
#include "rcl/logging.h"
#include "rcl/node.h"
#include "rcl/node_options.h"
#include "rcl/time.h"
#include "rcl/types.h"

#endif
