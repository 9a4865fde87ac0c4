/* rcl-lite: a node in a context. */
#ifndef RCL__NODE_H_
#define RCL__NODE_H_

#include <stdbool.h>

#include "rcl/context.h"
#include "rcl/node_options.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rcl_node_impl_s;

typedef struct rcl_node_s {
  rcl_context_t* context;
  struct rcl_node_impl_s* impl;
} rcl_node_t;

RCL_PUBLIC rcl_node_t rcl_get_zero_initialized_node(void);

/* Validates the name (else RCL_RET_NODE_INVALID_NAME), makes the namespace absolute ("" becomes "/") and
   validates it (else RCL_RET_NODE_INVALID_NAMESPACE), then adds the node, with its /rosout publisher, to
   the graph. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_node_init(rcl_node_t* node, const char* name, const char* namespace_,
                                                   rcl_context_t* context, const rcl_node_options_t* options);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_node_fini(rcl_node_t* node);

/* True for an initialised node whose context is valid. */
RCL_PUBLIC bool rcl_node_is_valid(const rcl_node_t* node);

/* NULL for a node that is not initialised. */
RCL_PUBLIC const char* rcl_node_get_name(const rcl_node_t* node);
RCL_PUBLIC const char* rcl_node_get_namespace(const rcl_node_t* node);
RCL_PUBLIC const char* rcl_node_get_fully_qualified_name(const rcl_node_t* node);

#ifdef __cplusplus
}
#endif

#endif
