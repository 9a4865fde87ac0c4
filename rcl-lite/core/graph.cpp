// The nine graph queries: argument checks here, answers from the context's backend.
#include <string>

#include "context.hpp"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "names.hpp"
#include "rcl/graph.h"

namespace vellumor::rcl_lite {
namespace {

// Lets a check set its message and return its code in one statement. Building the message may
// throw, which is why the checks run inside guarded.
rcl_ret_t fail(rcl_ret_t code, const std::string& message) {
  set_error(message);
  return code;
}

// The node, allocator and output checks every query shares, in rcl's order.
rcl_ret_t check_common(const rcl_node_t* node, const rcutils_allocator_t* allocator, const void* output) {
  // The first failing check decides the code: an invalid node together with a null output reports
  // RCL_RET_NODE_INVALID, not RCL_RET_INVALID_ARGUMENT.
  if (!graph_of(node)) return fail(RCL_RET_NODE_INVALID, "node is invalid");
  if (!allocator_is_valid(allocator)) return fail(RCL_RET_INVALID_ARGUMENT, "allocator is invalid");
  if (output == nullptr) return fail(RCL_RET_INVALID_ARGUMENT, "output is null");
  return RCL_RET_OK;
}

// Filling an output that still holds a result would overwrite its pointers and lose that memory,
// so such an output is refused. Call this after check_common, which has ruled out null.
rcl_ret_t check_names_and_types_output(const rmw_names_and_types_t* out) {
  if (!names_and_types_is_zero(out))
    return fail(RCL_RET_INVALID_ARGUMENT, "names and types is not zero-initialized");
  return RCL_RET_OK;
}

// A by-node query's node name and namespace; an empty namespace is the root namespace.
rcl_ret_t check_node_name(const char* node_name, const char* node_namespace, std::string* namespace_) {
  // Null is ruled out first because the steps below read both strings and build messages from
  // them.
  if (node_name == nullptr || node_namespace == nullptr) {
    return fail(RCL_RET_INVALID_ARGUMENT, "node name or namespace is null");
  }
  if (!is_valid_node_name(node_name)) {
    return fail(RCL_RET_NODE_INVALID_NAME, "node name is invalid: '" + std::string(node_name) + "'");
  }
  *namespace_ = *node_namespace == '\0' ? "/" : node_namespace;
  // Validation runs on the substituted value, so "" is checked and passed on as "/". The caller
  // must use namespace_ from here on, not the raw argument.
  if (!is_valid_namespace(*namespace_)) {
    return fail(RCL_RET_NODE_INVALID_NAMESPACE, "node namespace is invalid: '" + *namespace_ + "'");
  }
  return RCL_RET_OK;
}

// The shared body of the four by-node queries; which tells the backend the kind of entity to list.
// The checks go from the node, allocator and output pointer to the names and last to the output's
// contents, so the code returned for several bad arguments is fixed.
rcl_ret_t by_node(std::string_view function, NodeEntities which, const rcl_node_t* node,
                  rcl_allocator_t* allocator, bool no_demangle, const char* node_name,
                  const char* node_namespace, rcl_names_and_types_t* out) {
  return guarded(function, [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_common(node, allocator, out); code != RCL_RET_OK) return code;
    std::string namespace_;
    if (rcl_ret_t code = check_node_name(node_name, node_namespace, &namespace_); code != RCL_RET_OK)
      return code;
    if (rcl_ret_t code = check_names_and_types_output(out); code != RCL_RET_OK) return code;
    // The handle is declared before the lock, so on return the mutex is released before the handle
    // that leads to it.
    auto graph = graph_of(node);
    // Held during the whole backend call, so queries that share a graph run one at a time. The
    // argument checks are done by then and do not hold up others.
    std::lock_guard lock(graph->mutex);
    return graph->backend->names_and_types_by_node(which, node_name, namespace_, no_demangle, allocator, out);
  });
}

// The shared body of the two by-topic queries. The topic name is only checked for null; its
// spelling is left to the backend, which also receives no_mangle unchanged.
rcl_ret_t by_topic(std::string_view function, Endpoints which, const rcl_node_t* node,
                   rcutils_allocator_t* allocator, const char* topic_name, bool no_mangle,
                   rcl_topic_endpoint_info_array_t* out) {
  return guarded(function, [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_common(node, allocator, out); code != RCL_RET_OK) return code;
    if (topic_name == nullptr) return fail(RCL_RET_INVALID_ARGUMENT, "topic name is null");
    // Safe to read here because check_common has already refused a null output.
    if (!endpoint_array_is_zero(out)) {
      return fail(RCL_RET_INVALID_ARGUMENT, "topic endpoint info array is not zero-initialized");
    }
    auto graph = graph_of(node);
    std::lock_guard lock(graph->mutex);
    return graph->backend->endpoints_by_topic(which, topic_name, no_mangle, allocator, out);
  });
}

// Both members must be clear: a size of 0 with a non-null data pointer is still refused, as that
// array may own storage.
bool is_zero(const rcutils_string_array_t* array) { return array->size == 0 && array->data == nullptr; }

}  // namespace
}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

// Fills three separate arrays from a single backend call, made under one lock, so that names,
// namespaces and enclaves come from the same answer.
rcl_ret_t rcl_get_node_names_with_enclaves(const rcl_node_t* node, rcl_allocator_t allocator,
                                           rcutils_string_array_t* node_names,
                                           rcutils_string_array_t* node_namespaces,
                                           rcutils_string_array_t* enclaves) {
  return guarded("rcl_get_node_names_with_enclaves", [&]() -> rcl_ret_t {
    // The allocator arrives by value here, so its address is passed to the shared check. That
    // check covers only the first output; the other two follow below.
    if (rcl_ret_t code = check_common(node, &allocator, node_names); code != RCL_RET_OK) return code;
    if (node_namespaces == nullptr || enclaves == nullptr)
      return fail(RCL_RET_INVALID_ARGUMENT, "output is null");
    // Comes after the null checks because is_zero reads through its pointer. One array in use is
    // enough to refuse the call before the others are touched.
    if (!is_zero(node_names) || !is_zero(node_namespaces) || !is_zero(enclaves)) {
      return fail(RCL_RET_INVALID_ARGUMENT, "string array is not zero-initialized");
    }
    auto graph = graph_of(node);
    std::lock_guard lock(graph->mutex);
    return graph->backend->node_names(allocator, node_names, node_namespaces, enclaves);
  });
}

// The name given to by_node must match the function: the backend is told it on entry, and it
// prefixes the message if an exception is caught.
rcl_ret_t rcl_get_publisher_names_and_types_by_node(const rcl_node_t* node, rcl_allocator_t* allocator,
                                                    bool no_demangle, const char* node_name,
                                                    const char* node_namespace,
                                                    rcl_names_and_types_t* topic_names_and_types) {
  return by_node("rcl_get_publisher_names_and_types_by_node", NodeEntities::Publishers, node, allocator,
                 no_demangle, node_name, node_namespace, topic_names_and_types);
}

// Differs from the publisher query only in the reported name and the entity kind; checks, locking
// and output rules are those of by_node.
rcl_ret_t rcl_get_subscriber_names_and_types_by_node(const rcl_node_t* node, rcl_allocator_t* allocator,
                                                     bool no_demangle, const char* node_name,
                                                     const char* node_namespace,
                                                     rcl_names_and_types_t* topic_names_and_types) {
  return by_node("rcl_get_subscriber_names_and_types_by_node", NodeEntities::Subscribers, node, allocator,
                 no_demangle, node_name, node_namespace, topic_names_and_types);
}

rcl_ret_t rcl_get_service_names_and_types_by_node(const rcl_node_t* node, rcl_allocator_t* allocator,
                                                  const char* node_name, const char* node_namespace,
                                                  rcl_names_and_types_t* service_names_and_types) {
  // This signature offers no demangling choice, so no_demangle is fixed at false.
  return by_node("rcl_get_service_names_and_types_by_node", NodeEntities::Services, node, allocator, false,
                 node_name, node_namespace, service_names_and_types);
}

rcl_ret_t rcl_get_client_names_and_types_by_node(const rcl_node_t* node, rcl_allocator_t* allocator,
                                                 const char* node_name, const char* node_namespace,
                                                 rcl_names_and_types_t* service_names_and_types) {
  // As for services, no_demangle is fixed at false; the result lists services, seen from the
  // node's clients.
  return by_node("rcl_get_client_names_and_types_by_node", NodeEntities::Clients, node, allocator, false,
                 node_name, node_namespace, service_names_and_types);
}

// Asks about the whole graph, so there is no node name to check; node only leads to the graph and
// its backend.
rcl_ret_t rcl_get_topic_names_and_types(const rcl_node_t* node, rcl_allocator_t* allocator, bool no_demangle,
                                        rcl_names_and_types_t* topic_names_and_types) {
  return guarded("rcl_get_topic_names_and_types", [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_common(node, allocator, topic_names_and_types); code != RCL_RET_OK)
      return code;
    // Must follow check_common, since it reads the output that check_common has found to be
    // non-null.
    if (rcl_ret_t code = check_names_and_types_output(topic_names_and_types); code != RCL_RET_OK) return code;
    auto graph = graph_of(node);
    std::lock_guard lock(graph->mutex);
    return graph->backend->topic_names_and_types(no_demangle, allocator, topic_names_and_types);
  });
}

rcl_ret_t rcl_get_service_names_and_types(const rcl_node_t* node, rcl_allocator_t* allocator,
                                          rcl_names_and_types_t* service_names_and_types) {
  // The same steps as the topic query, without a demangling flag to hand on.
  return guarded("rcl_get_service_names_and_types", [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_common(node, allocator, service_names_and_types); code != RCL_RET_OK)
      return code;
    if (rcl_ret_t code = check_names_and_types_output(service_names_and_types); code != RCL_RET_OK)
      return code;
    auto graph = graph_of(node);
    std::lock_guard lock(graph->mutex);
    return graph->backend->service_names_and_types(allocator, service_names_and_types);
  });
}

// An unusable topic name gives RCL_RET_INVALID_ARGUMENT only when it is null; for other names the
// result is whatever the backend returns.
rcl_ret_t rcl_get_publishers_info_by_topic(const rcl_node_t* node, rcutils_allocator_t* allocator,
                                           const char* topic_name, bool no_mangle,
                                           rcl_topic_endpoint_info_array_t* publishers_info) {
  return by_topic("rcl_get_publishers_info_by_topic", Endpoints::Publishers, node, allocator, topic_name,
                  no_mangle, publishers_info);
}

// Shares by_topic with the publisher query, so both apply the same checks in the same order; only
// the endpoint kind and reported name differ.
rcl_ret_t rcl_get_subscriptions_info_by_topic(const rcl_node_t* node, rcutils_allocator_t* allocator,
                                              const char* topic_name, bool no_mangle,
                                              rcl_topic_endpoint_info_array_t* subscriptions_info) {
  return by_topic("rcl_get_subscriptions_info_by_topic", Endpoints::Subscriptions, node, allocator,
                  topic_name, no_mangle, subscriptions_info);
}

}  // extern "C"
