/* rcl-lite: the graph queries. */
#ifndef RCL__GRAPH_H_
#define RCL__GRAPH_H_

#include <stdbool.h>

#include "rcl/allocator.h"
#include "rcl/node.h"
#include "rcl/types.h"
#include "rcl/visibility_control.h"
#include "rcutils/types/string_array.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the queries a node uses to inspect the ROS graph: names with their types, node names,
   and the endpoints of one topic. Results go into caller-owned structures that start
   zero-initialised, are filled with the given allocator and have to be released with the matching
   fini function. The result types are plain aliases of the rmw ones, so no conversion is needed
   between the two layers. */
typedef rmw_names_and_types_t rcl_names_and_types_t;
typedef rmw_topic_endpoint_info_t rcl_topic_endpoint_info_t;
typedef rmw_topic_endpoint_info_array_t rcl_topic_endpoint_info_array_t;

/* Macros rather than functions: a call compiles to the rmw function itself, so no rcl symbol of
   that name is declared here. */
#define rcl_get_zero_initialized_names_and_types rmw_get_zero_initialized_names_and_types
#define rcl_get_zero_initialized_topic_endpoint_info_array rmw_get_zero_initialized_topic_endpoint_info_array
#define rcl_topic_endpoint_info_array_fini rmw_topic_endpoint_info_array_fini

/* Every query checks its arguments first: an invalid node gives RCL_RET_NODE_INVALID; a NULL or invalid
   allocator, a NULL name or output, or an output that is not zero-initialised gives
   RCL_RET_INVALID_ARGUMENT. The by-node queries take an empty namespace as "/" and refuse an invalid node
   name (RCL_RET_NODE_INVALID_NAME) or namespace (RCL_RET_NODE_INVALID_NAMESPACE); a node that is not in
   the graph gives RCL_RET_NODE_NAME_NON_EXISTENT. */

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_publisher_names_and_types_by_node(
    const rcl_node_t* node, rcl_allocator_t* allocator, bool no_demangle, const char* node_name,
    const char* node_namespace, rcl_names_and_types_t* topic_names_and_types);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_subscriber_names_and_types_by_node(
    const rcl_node_t* node, rcl_allocator_t* allocator, bool no_demangle, const char* node_name,
    const char* node_namespace, rcl_names_and_types_t* topic_names_and_types);

/* Has no no_demangle flag, unlike the topic queries: a service is a ROS notion, spread on DDS over
   a request and a reply topic. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_service_names_and_types_by_node(
    const rcl_node_t* node, rcl_allocator_t* allocator, const char* node_name, const char* node_namespace,
    rcl_names_and_types_t* service_names_and_types);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_client_names_and_types_by_node(
    const rcl_node_t* node, rcl_allocator_t* allocator, const char* node_name, const char* node_namespace,
    rcl_names_and_types_t* service_names_and_types);

/* With no_demangle set, names are reported in their DDS spelling, such as "rt/chatter" instead of
   "/chatter". */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t
rcl_get_topic_names_and_types(const rcl_node_t* node, rcl_allocator_t* allocator, bool no_demangle,
                              rcl_names_and_types_t* topic_names_and_types);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_service_names_and_types(
    const rcl_node_t* node, rcl_allocator_t* allocator, rcl_names_and_types_t* service_names_and_types);

/* Prepares room for size names; the result is released with rcl_names_and_types_fini. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_names_and_types_init(rcl_names_and_types_t* names_and_types,
                                                              size_t size, rcl_allocator_t* allocator);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_names_and_types_fini(rcl_names_and_types_t* names_and_types);

/* Takes the allocator by value, where the other queries take a pointer. The three arrays run in
   parallel: index i in each describes the same node. */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_node_names_with_enclaves(const rcl_node_t* node,
                                                                      rcl_allocator_t allocator,
                                                                      rcutils_string_array_t* node_names,
                                                                      rcutils_string_array_t* node_namespaces,
                                                                      rcutils_string_array_t* enclaves);

/* no_mangle says that topic_name is already a DDS topic name, so "rt/chatter" is looked up as
   written rather than derived from "/chatter". */
RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_publishers_info_by_topic(
    const rcl_node_t* node, rcutils_allocator_t* allocator, const char* topic_name, bool no_mangle,
    rcl_topic_endpoint_info_array_t* publishers_info);

RCL_PUBLIC RCL_WARN_UNUSED rcl_ret_t rcl_get_subscriptions_info_by_topic(
    const rcl_node_t* node, rcutils_allocator_t* allocator, const char* topic_name, bool no_mangle,
    rcl_topic_endpoint_info_array_t* subscriptions_info);

#ifdef __cplusplus
}
#endif

#endif
