/* rcl-lite: releasing parameter structures. */
#ifndef RCL_YAML_PARAM_PARSER__PARSER_H_
#define RCL_YAML_PARAM_PARSER__PARSER_H_

#include "rcl_yaml_param_parser/types.h"
#include "rcl_yaml_param_parser/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases everything params holds, with its allocator, and params itself. NULL is ignored. */
RCL_YAML_PARAM_PARSER_PUBLIC void rcl_yaml_node_struct_fini(rcl_params_t* params_st);

#ifdef __cplusplus
}
#endif

#endif
