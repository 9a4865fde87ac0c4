#pragma once
// The seam between rcl-lite's core and a graph backend.
//
// The core (rcl_lite_core) implements the public C functions: argument checks, name rules, the error
// state, ROS_DOMAIN_ID, context and node bookkeeping, and the C structures' init/fini. Everything about
// the graph itself comes from a Backend. Each backend library (rcl_lite_scripted, rcl_lite_dds) defines
// the two free functions at the bottom of this header; which backend a program uses is decided by the
// library it links, so there is no registry and no run-time choice.
//
// Rules for a backend:
// - The core calls a context's Backend from one thread at a time (it holds the context's lock), and
//   only while the context is valid; backend threads of its own must lock their own data.
// - Queries get arguments the core has already checked: outputs non-null and zero-initialised, the
//   allocator valid, node names valid, namespaces absolute and valid.
// - A query fills its output with the allocator it is given, normally through the helpers of
//   fill.hpp, and returns RCL_RET_OK. To fail it sets the error string (set_error in error.hpp) and
//   returns the code, leaving the output zero-initialised (nothing to release).
// - A backend may also write faulty structures on purpose (the scripted one does, for tests), as long
//   as every allocation stays reachable for the fini functions of names_and_types.h,
//   string_array.h and topic_endpoint_info_array.h, which cope with NULL data pointers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rcl/types.h"
#include "rcutils/allocator.h"
#include "rcutils/types/string_array.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"
#include "rmw/types.h"

namespace vellumor::rcl_lite {

// What rcl_init hands a backend.
struct BackendConfig {
  std::size_t domain_id = 0;  // ROS_DOMAIN_ID, already checked to be 0..232 (0 when unset or empty)
  std::string enclave = "/";
};

// A node that rcl_node_init created in this process.
struct LocalNode {
  std::uint64_t id = 0;            // unique in the process, never reused; remove_node names the node by it
  std::string name;                // valid node name
  std::string namespace_;          // absolute and valid, "/" for the root namespace
  bool rosout = true;              // a /rosout publisher: the options ask for it and logging is configured
  rmw_qos_profile_t rosout_qos{};  // the QoS the node options request for its /rosout publisher
};

// Which of a node's entities a by-node query asks for.
enum class NodeEntities { Publishers, Subscribers, Services, Clients };

// Which endpoints of a topic an endpoint query asks for.
enum class Endpoints { Publishers, Subscriptions };

class Backend {
 public:
  virtual ~Backend() = default;

  // rcl_node_init, after the name checks: the node joins the graph with its /rosout publisher when
  // node.rosout is set (type rcl_interfaces/msg/Log, as Humble's rcl gives every node).
  virtual rcl_ret_t add_node(const LocalNode& node) = 0;
  // rcl_node_fini: the node and its /rosout publisher leave the graph.
  virtual rcl_ret_t remove_node(std::uint64_t id) = 0;

  // rcl_get_node_names_with_enclaves: three arrays, index i describing one node.
  virtual rcl_ret_t node_names(rcutils_allocator_t allocator, rcutils_string_array_t* names,
                               rcutils_string_array_t* namespaces, rcutils_string_array_t* enclaves) = 0;

  // The four by-node queries. A node not in the graph: RCL_RET_NODE_NAME_NON_EXISTENT.
  // no_demangle is false for the service and client queries, which have no such parameter.
  virtual rcl_ret_t names_and_types_by_node(NodeEntities which, const std::string& node_name,
                                            const std::string& node_namespace, bool no_demangle,
                                            rcutils_allocator_t* allocator, rmw_names_and_types_t* out) = 0;

  // rcl_get_topic_names_and_types and rcl_get_service_names_and_types.
  virtual rcl_ret_t topic_names_and_types(bool no_demangle, rcutils_allocator_t* allocator,
                                          rmw_names_and_types_t* out) = 0;
  virtual rcl_ret_t service_names_and_types(rcutils_allocator_t* allocator, rmw_names_and_types_t* out) = 0;

  // rcl_get_publishers_info_by_topic and rcl_get_subscriptions_info_by_topic. An unknown topic is an
  // empty array, not an error.
  virtual rcl_ret_t endpoints_by_topic(Endpoints which, const std::string& topic_name, bool no_mangle,
                                       rcutils_allocator_t* allocator,
                                       rmw_topic_endpoint_info_array_t* out) = 0;
};

// Defined by each backend library. Starts the backend of one context (called by rcl_init after the
// core's own checks). On failure: set the error string, return the code (normally RCL_RET_ERROR) and
// leave *backend empty.
rcl_ret_t create_backend(const BackendConfig& config, std::unique_ptr<Backend>* backend);

// Defined by each backend library. Called on entry to every public function of rcl-lite with its C
// name (see kCallNames); the functions that return a code return this one instead when it is not
// RCL_RET_OK (with the error string "injected failure of <name>"), rcl_context_is_valid returns false, and
// the others ignore it. The scripted backend injects faults and writes its call log here; a backend
// without either returns RCL_RET_OK.
rcl_ret_t backend_on_call(std::string_view function);

// The C names passed to backend_on_call, in the order of the headers.
inline constexpr std::string_view kCallNames[] = {
    "rcutils_get_default_allocator",
    "rcutils_get_zero_initialized_string_array",
    "rcutils_string_array_init",
    "rcutils_string_array_fini",
    "rmw_get_zero_initialized_names_and_types",
    "rmw_names_and_types_init",
    "rmw_names_and_types_fini",
    "rmw_get_zero_initialized_topic_endpoint_info_array",
    "rmw_topic_endpoint_info_array_init_with_size",
    "rmw_topic_endpoint_info_array_fini",
    "rcl_get_zero_initialized_init_options",
    "rcl_init_options_init",
    "rcl_init_options_fini",
    "rcl_get_zero_initialized_context",
    "rcl_init",
    "rcl_shutdown",
    "rcl_context_fini",
    "rcl_context_is_valid",
    "rcl_logging_configure",
    "rcl_get_zero_initialized_node",
    "rcl_node_get_default_options",
    "rcl_node_init",
    "rcl_node_fini",
    "rcl_node_get_name",
    "rcl_node_get_namespace",
    "rcl_node_get_fully_qualified_name",
    "rcl_clock_init",
    "rcl_clock_fini",
    "rcl_arguments_get_param_overrides",
    "rcl_yaml_node_struct_fini",
    "rcl_get_node_names_with_enclaves",
    "rcl_get_publisher_names_and_types_by_node",
    "rcl_get_subscriber_names_and_types_by_node",
    "rcl_get_service_names_and_types_by_node",
    "rcl_get_client_names_and_types_by_node",
    "rcl_get_topic_names_and_types",
    "rcl_get_service_names_and_types",
    "rcl_get_publishers_info_by_topic",
    "rcl_get_subscriptions_info_by_topic",
};

}  // namespace vellumor::rcl_lite
