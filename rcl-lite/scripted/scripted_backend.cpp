// The scripted backend: answers the queries from the current state of the graph script, with this
// process's nodes added, and applies the faults that hit each call.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "core/backend.hpp"
#include "core/error.hpp"
#include "core/fill.hpp"
#include "session.hpp"

namespace vellumor::rcl_lite {
namespace scripted {
namespace {

// Hands back a reference into the node, so the caller must finish with it before the view that
// owns the node is rebuilt. Clients leaves the switch and shares the final return, which also
// gives the function a result for a value outside the enum.
const std::vector<NameAndTypes>& entities_of(const ScriptNode& node, NodeEntities which) {
  switch (which) {
    case NodeEntities::Publishers: return node.publishers;
    case NodeEntities::Subscribers: return node.subscribers;
    case NodeEntities::Services: return node.services;
    case NodeEntities::Clients: break;
  }
  return node.clients;
}

// Nulls the pointer a fault names, releasing what it pointed to so that nothing leaks.
void apply_null(const Fault* fault, rcutils_allocator_t* allocator, rmw_names_and_types_t* out) {
  if (fault == nullptr) return;
  if (fault->null == NullPointer::NamesData && out->names.data != nullptr) {
    // The strings go before the array holding them, since the loop reads each pointer out of that
    // array. names.size is left untouched because whoever releases the type arrays later has no
    // other count.
    for (std::size_t i = 0; i < out->names.size; ++i)
      allocator->deallocate(out->names.data[i], allocator->state);
    allocator->deallocate(out->names.data, allocator->state);
    out->names.data = nullptr;  // size stays: the type arrays are still counted by it
  }
  if (fault->null == NullPointer::Types && out->types != nullptr) {
    // The type lists have no count of their own, so names.size serves as one: entry i of types
    // belongs to name i. Each list is freed from the inside out, its strings, then its data, and
    // the outer array last.
    for (std::size_t i = 0; i < out->names.size; ++i) {
      rcutils_string_array_t& types = out->types[i];
      for (std::size_t j = 0; j < types.size; ++j) allocator->deallocate(types.data[j], allocator->state);
      allocator->deallocate(types.data, allocator->state);
    }
    allocator->deallocate(out->types, allocator->state);
    out->types = nullptr;
  }
}

// Releases the entries and nulls info_array; size stays, as a faulty middleware might leave it.
void null_info_array(rcutils_allocator_t* allocator, rmw_topic_endpoint_info_array_t* out) {
  // An answer without entries may have no array, in which case there is nothing to release.
  if (out->info_array == nullptr) return;
  for (std::size_t i = 0; i < out->size; ++i) {
    rmw_topic_endpoint_info_t& info = out->info_array[i];
    for (const char* text : {info.node_name, info.node_namespace, info.topic_type}) {
      allocator->deallocate(const_cast<char*>(text), allocator->state);
    }
  }
  allocator->deallocate(out->info_array, allocator->state);
  out->info_array = nullptr;
}

// Fills the answer completely before a fault touches it, so a null pointer fault yields an
// otherwise normal reply with code RCL_RET_OK. If filling fails, its code is returned and the
// fault is not applied.
rcl_ret_t answer(const std::vector<NameAndTypes>& entries, rcutils_allocator_t* allocator,
                 rmw_names_and_types_t* out, const Fault* fault) {
  if (rcl_ret_t code = fill_names_and_types(entries, allocator, out); code != RCL_RET_OK) return code;
  apply_null(fault, allocator, out);
  return RCL_RET_OK;
}

// Shortens from the back with the array's own allocator. The data block itself is not reallocated;
// with size 3 and length 1, data[2] and then data[1] are freed and nulled and size ends at 1. A
// length at or above the current size changes nothing, so a fault can shorten a listing but not
// extend it.
void cut(rcutils_string_array_t* array, std::size_t length) {
  while (array->size > length) {
    // Decremented first, so that size is the index of the last string in the two lines below.
    --array->size;
    array->allocator.deallocate(array->data[array->size], array->allocator.state);
    array->data[array->size] = nullptr;
  }
}

// Holds no state of its own: everything lives in the session. Each method keeps the session mutex
// until it returns, because view() and current_state() give out references that a change of nodes
// or a reset would invalidate. Which state and which fault apply was settled by the latest
// backend_on_call, which counts the use and records the fault.
class ScriptedBackend final : public Backend {
 public:
  rcl_ret_t add_node(const LocalNode& node) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    session.add_local_node(node);
    return RCL_RET_OK;
  }

  rcl_ret_t remove_node(std::uint64_t id) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    session.remove_local_node(id);
    return RCL_RET_OK;
  }

  rcl_ret_t node_names(rcutils_allocator_t allocator, rcutils_string_array_t* names,
                       rcutils_string_array_t* namespaces, rcutils_string_array_t* enclaves) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    const GraphState& state = session.view().state;
    std::vector<std::string> name_list, namespace_list, enclave_list;
    for (const ScriptNode& node : state.nodes) {
      name_list.push_back(node.name);
      namespace_list.push_back(node.namespace_);
      enclave_list.push_back(node.enclave);
    }
    if (rcl_ret_t code =
            fill_listing(allocator, {name_list, namespace_list, enclave_list}, {names, namespaces, enclaves});
        code != RCL_RET_OK) {
      return code;
    }
    // The three lengths apply separately, so the arrays can end up disagreeing. With three nodes
    // and lengths 2, 1, 3 the caller gets two names, one namespace and three enclaves, still with
    // RCL_RET_OK.
    if (const Fault* fault = session.current_fault(); fault != nullptr && fault->lengths) {
      cut(names, (*fault->lengths)[0]);
      cut(namespaces, (*fault->lengths)[1]);
      cut(enclaves, (*fault->lengths)[2]);
    }
    return RCL_RET_OK;
  }

  rcl_ret_t names_and_types_by_node(NodeEntities which, const std::string& node_name,
                                    const std::string& node_namespace, bool, rcutils_allocator_t* allocator,
                                    rmw_names_and_types_t* out) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    const ScriptNode* node = session.view().find_node(node_name, node_namespace);
    if (node == nullptr) {
      // The root namespace already ends in the separator, so none is added: "/" and "talker" give
      // "/talker", while "/demo" and "talker" give "/demo/talker".
      set_error("node " + node_namespace + (node_namespace == "/" ? "" : "/") + node_name +
                " is not in the graph");
      return RCL_RET_NODE_NAME_NON_EXISTENT;
    }
    // The fault is looked at only once the node is found; a query for an unknown node has filled
    // nothing that could be nulled.
    return answer(entities_of(*node, which), allocator, out, session.current_fault());
  }

  rcl_ret_t topic_names_and_types(bool, rcutils_allocator_t* allocator, rmw_names_and_types_t* out) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    std::vector<NameAndTypes> entries;
    for (const ScriptTopic& topic : session.view().state.topics) entries.push_back({topic.name, topic.types});
    return answer(entries, allocator, out, session.current_fault());
  }

  rcl_ret_t service_names_and_types(rcutils_allocator_t* allocator, rmw_names_and_types_t* out) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    return answer(session.current_state().services, allocator, out, session.current_fault());
  }

  rcl_ret_t endpoints_by_topic(Endpoints which, const std::string& topic_name, bool,
                               rcutils_allocator_t* allocator,
                               rmw_topic_endpoint_info_array_t* out) override {
    Session& session = Session::instance();
    std::lock_guard lock(session.mutex());
    const GraphView& view = session.view();
    std::vector<EndpointRecord> endpoints;
    // Several topic entries may carry the same name, so their endpoints are joined in the order of
    // the indexes. A name without entries leaves the list empty and is answered like any other,
    // not reported as an error here.
    for (std::size_t index : view.topics_named(topic_name)) {
      const ScriptTopic& topic = view.state.topics[index];
      const auto& side = which == Endpoints::Publishers ? topic.publishers : topic.subscriptions;
      endpoints.insert(endpoints.end(), side.begin(), side.end());
    }
    if (rcl_ret_t code = fill_endpoints(endpoints, allocator, out); code != RCL_RET_OK) return code;
    // The array is nulled after a successful fill, so the caller sees RCL_RET_OK and a size that
    // may be above zero beside a null info_array.
    if (const Fault* fault = session.current_fault();
        fault != nullptr && fault->null == NullPointer::InfoArray) {
      null_info_array(allocator, out);
    }
    return RCL_RET_OK;
  }

 private:
  // The three listing arrays, or none of them.
  static rcl_ret_t fill_listing(rcutils_allocator_t allocator,
                                const std::array<std::vector<std::string>, 3>& lists,
                                const std::array<rcutils_string_array_t*, 3>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (rcl_ret_t code = fill_string_array(lists[i], allocator, outputs[i]); code != RCL_RET_OK) {
        // Undoes just the arrays filled before the failing one: if the third fails, the first two
        // are released. Whatever the failing fill left in its own output is not touched here.
        for (std::size_t j = 0; j < i; ++j) release(outputs[j]);
        return code;
      }
    }
    return RCL_RET_OK;
  }

  static void release(rcutils_string_array_t* array) {
    // The strings go first, then the block that holds them; both need the allocator stored in the
    // array, so the array is cleared last.
    cut(array, 0);
    array->allocator.deallocate(array->data, array->allocator.state);
    *array = {};
  }
};

}  // namespace
}  // namespace scripted

rcl_ret_t create_backend(const BackendConfig&, std::unique_ptr<Backend>* backend) {
  scripted::Session& session = scripted::Session::instance();
  std::lock_guard lock(session.mutex());
  // Does nothing if an earlier call has already loaded the script. It may also throw, in which
  // case no backend is created and the lock is released by unwinding.
  session.load();
  if (session.script() == nullptr) {
    set_error(session.load_error());
    return RCL_RET_ERROR;
  }
  *backend = std::make_unique<scripted::ScriptedBackend>();
  return RCL_RET_OK;
}

// Takes no lock here because on_call locks the session mutex itself; that mutex is not recursive,
// so a caller must not hold it.
rcl_ret_t backend_on_call(std::string_view function) {
  return scripted::Session::instance().on_call(function);
}

}  // namespace vellumor::rcl_lite
