/* Compiles every header of the slice as C, so that they stay usable from C. */
#include "rcl/rcl.h"
#include "rcl_action/types.h"
#include "rcl_yaml_param_parser/parser.h"
#include "rcutils/strdup.h"
#include "rcutils/types.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"
#include "rmw/types.h"

typedef int rcl_lite_c_headers_compile;
