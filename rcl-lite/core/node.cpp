// Nodes: options, rcl_node_init with the naming rules, fini and the name getters.
#include <atomic>
#include <string>

#include "context.hpp"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "logging.hpp"
#include "names.hpp"
#include "rcl/node.h"

namespace vellumor::rcl_lite {
namespace {

// Ids start at 1 and are drawn atomically, so concurrent rcl_node_init calls get different ones. A
// backend failure after the draw leaves a gap in the sequence. rcl_node_fini passes the id back to
// remove_node.
std::atomic<std::uint64_t> g_next_node_id{1};

rcl_ret_t fail(rcl_ret_t code, const std::string& message) {
  set_error(message);
  return code;
}

// The QoS that Humble's rcl requests for a node's /rosout publisher, the one place rcl-lite says it:
// the backends create the publisher with the node options' profile.
rmw_qos_profile_t rosout_qos() {
  // Value initialization leaves the policies not set below at zero, among them the deadline and
  // the liveliness lease duration.
  rmw_qos_profile_t qos{};
  qos.history = RMW_QOS_POLICY_HISTORY_KEEP_LAST;
  qos.depth = 1000;
  qos.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  qos.durability = RMW_QOS_POLICY_DURABILITY_TRANSIENT_LOCAL;
  // Seconds and nanoseconds, so samples expire after 10 s.
  qos.lifespan = {10, 0};
  qos.liveliness = RMW_QOS_POLICY_LIVELINESS_SYSTEM_DEFAULT;
  return qos;
}

// The root namespace already ends in the separator: "/" and "talker" give "/talker", where plain
// joining would give "//talker". "/ns" and "talker" give "/ns/talker".
std::string fully_qualified_name(const std::string& name, const std::string& namespace_) {
  return namespace_ == "/" ? "/" + name : namespace_ + "/" + name;
}

// Reads node->impl, so the caller must pass a zero-initialized node. An initialized node is
// reported as such even when other arguments are null as well. The null checks must precede the
// name checks in rcl_node_init, which build strings from these pointers.
rcl_ret_t check_node_arguments(const rcl_node_t* node, const char* name, const char* namespace_,
                               const rcl_node_options_t* options) {
  if (node == nullptr) return fail(RCL_RET_INVALID_ARGUMENT, "node is null");
  if (node->impl != nullptr) return fail(RCL_RET_ALREADY_INIT, "node is already initialized");
  if (name == nullptr || namespace_ == nullptr || options == nullptr) {
    return fail(RCL_RET_INVALID_ARGUMENT, "node name, namespace or options is null");
  }
  if (!allocator_is_valid(&options->allocator)) return fail(RCL_RET_INVALID_ARGUMENT, "allocator is invalid");
  return RCL_RET_OK;
}

}  // namespace

// Returns null for a node that was never initialized or is already finalized, and also once its
// context no longer yields a graph. rcl_node_is_valid rests on this.
std::shared_ptr<Graph> graph_of(const rcl_node_t* node) {
  if (node == nullptr || node->impl == nullptr) return nullptr;
  if (!graph_of(node->context)) return nullptr;
  return node->impl->graph;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcl_node_t rcl_get_zero_initialized_node(void) {
  note("rcl_get_zero_initialized_node");
  return {};
}

rcl_node_options_t rcl_node_get_default_options(void) {
  note("rcl_node_get_default_options");
  rcl_node_options_t options{};
  options.allocator = default_allocator();
  options.use_global_arguments = true;
  options.enable_rosout = true;
  options.rosout_qos = rosout_qos();
  return options;
}

rcl_ret_t rcl_node_init(rcl_node_t* node, const char* name, const char* namespace_, rcl_context_t* context,
                        const rcl_node_options_t* options) {
  return guarded("rcl_node_init", [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_node_arguments(node, name, namespace_, options); code != RCL_RET_OK)
      return code;
    std::shared_ptr<Graph> graph = graph_of(context);
    if (!graph) return fail(RCL_RET_NOT_INIT, "context is not valid");
    if (!is_valid_node_name(name))
      return fail(RCL_RET_NODE_INVALID_NAME, "node name is invalid: '" + std::string(name) + "'");
    // Completed before validation, so "" is checked as "/" and "ns" as "/ns". The error message
    // shows the completed form.
    std::string absolute = absolute_namespace(namespace_);
    if (!is_valid_namespace(absolute)) {
      return fail(RCL_RET_NODE_INVALID_NAMESPACE, "node namespace is invalid: '" + absolute + "'");
    }

    // As Humble's rcl does: /rosout when the options ask for it, and only once logging is configured.
    const bool rosout = options->enable_rosout && logging_configured();
    LocalNode local{g_next_node_id++, name, absolute, rosout, options->rosout_qos};
    {
      // The lock covers just the backend call. The backend accepts the node before impl exists, so
      // on failure the caller's node is still zero-initialized and there is nothing to undo here.
      std::lock_guard lock(graph->mutex);
      if (rcl_ret_t code = graph->backend->add_node(local); code != RCL_RET_OK) return code;
    }
    // Has to be computed before local is moved into the impl on the next line.
    std::string fqn = fully_qualified_name(local.name, local.namespace_);
    // The impl shares ownership of the graph, which keeps its mutex and backend alive until
    // rcl_node_fini deletes the impl.
    node->impl = new rcl_node_impl_s{std::move(graph), std::move(local), std::move(fqn)};
    node->context = context;
    return RCL_RET_OK;
  });
}

rcl_ret_t rcl_node_fini(rcl_node_t* node) {
  return guarded("rcl_node_fini", [&]() -> rcl_ret_t {
    if (node == nullptr) return fail(RCL_RET_NODE_INVALID, "node is null");
    // A zero-initialized or already finalized node is accepted, so a second call does nothing and
    // returns OK.
    if (node->impl == nullptr) return RCL_RET_OK;
    rcl_ret_t code = RCL_RET_OK;
    {
      // Goes through the impl's own graph without asking whether the context is still valid, so a
      // node can be finalized after its context stops being so. The inner scope releases the lock
      // before the impl is deleted, since that may drop the last reference to the graph and its
      // mutex.
      std::lock_guard lock(node->impl->graph->mutex);
      code = node->impl->graph->backend->remove_node(node->impl->node.id);
    }
    // The node is released even when remove_node failed; the backend's code is still returned to
    // the caller.
    delete node->impl;
    *node = {};
    return code;
  });
}

bool rcl_node_is_valid(const rcl_node_t* node) { return graph_of(node) != nullptr; }

// The string belongs to the node's impl and must not be used after rcl_node_fini. The context is
// not consulted, so the name stays readable after the context becomes invalid. The two getters
// below work the same way.
const char* rcl_node_get_name(const rcl_node_t* node) {
  note("rcl_node_get_name");
  return node != nullptr && node->impl != nullptr ? node->impl->node.name.c_str() : nullptr;
}

const char* rcl_node_get_namespace(const rcl_node_t* node) {
  note("rcl_node_get_namespace");
  return node != nullptr && node->impl != nullptr ? node->impl->node.namespace_.c_str() : nullptr;
}

const char* rcl_node_get_fully_qualified_name(const rcl_node_t* node) {
  note("rcl_node_get_fully_qualified_name");
  return node != nullptr && node->impl != nullptr ? node->impl->fully_qualified_name.c_str() : nullptr;
}

}  // extern "C"
