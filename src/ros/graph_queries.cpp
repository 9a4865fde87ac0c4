// The graph queries of the agent's node: one rcl call each, the C results
// copied into the caller's containers, the C structures released.
#include "ros/agent_node.hpp"

#include <rcl/graph.h>
#include <rcl/node.h>
#include <rcutils/allocator.h>
#include <rcutils/types/string_array.h>
#include <rmw/names_and_types.h>
#include <rmw/topic_endpoint_info_array.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ros/result_arena.hpp"
#include "ros/rmw_qos.hpp"
#include "util/utf8.hpp"

namespace vellumor {

namespace {

// Names come back as ROS names, not middleware names.
constexpr bool kNoDemangle = false;

// Uses rcl's own code, so callers handle a name refused here like one refused by the library.
RclError invalid_argument() { return RclError{RCL_RET_INVALID_ARGUMENT}; }

// The C API takes NUL-terminated names: one holding a NUL would be cut short
// and name another node or topic.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A release whose failure costs nothing: the values are copied out already.
void ignore_release_code(std::int32_t /*code*/) {}

// Strings of an array, as many as it holds; a null data pointer holds none.
std::size_t string_count(const rcutils_string_array_t& array) {
  // Without the null check, a non-zero size beside a null pointer would send the callers' loops
  // through it.
  return array.data == nullptr ? 0 : array.size;
}

// Copies keep the array's order and any duplicates. They own their text, which matters because the
// array's memory goes back to the arena after the query.
std::vector<std::string> owned_strings(const rcutils_string_array_t& array) {
  std::vector<std::string> strings;
  std::size_t count = string_count(array);
  strings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) strings.push_back(repair_utf8(array.data[i]));
  return strings;
}

// Replaces the contents of `out` rather than merging into them. It runs only after a successful
// call, so a failed query leaves the caller's earlier result as it was.
void copy_names_and_types(const rcl_names_and_types_t& found, NamesAndTypes& out) {
  out.clear();
  // Either array missing means there is nothing to pair, and `out` stays empty.
  if (found.names.data == nullptr || found.types == nullptr) return;
  out.reserve(found.names.size);
  for (std::size_t i = 0; i < found.names.size; ++i) {
    // types[i] belongs to names.data[i], so one index walks both arrays. If two names are equal
    // once repaired, the later one's types replace the earlier one's.
    out.insert_or_assign(repair_utf8(found.names.data[i]), owned_strings(found.types[i]));
  }
}

// A C enum field read as its number: the middleware may hand over a value
// outside the enum, which C++ must not load as the enum type.
template <class Enum>
std::int64_t enum_number(const Enum& field) {
  std::underlying_type_t<Enum> number;
  // Copying the bytes into the underlying integer type reads the field without ever forming an
  // enum value. The sizes match by definition of the underlying type.
  std::memcpy(&number, &field, sizeof number);
  // The wider signed type holds any 32-bit value, signed or unsigned, so one parameter type serves
  // all the enum fields.
  return static_cast<std::int64_t>(number);
}

// rmw_time_t keeps seconds and nanoseconds in separate fields, so both are handed to the
// conversion.
Duration owned_duration(const rmw_time_t& time) { return duration_from_rmw(time.sec, time.nsec); }

// The four enum fields go through enum_number, so a value this build does not know reaches the
// conversion as a plain number. The profile's avoid_ros_namespace_conventions flag is not carried
// over.
QosProfile convert_qos_profile(const rmw_qos_profile_t& qos) {
  return QosProfile{
      .history = qos_history_from_rmw(enum_number(qos.history)),
      .depth = static_cast<std::uint64_t>(qos.depth),
      .reliability = qos_reliability_from_rmw(enum_number(qos.reliability)),
      .durability = qos_durability_from_rmw(enum_number(qos.durability)),
      .deadline = owned_duration(qos.deadline),
      .lifespan = owned_duration(qos.lifespan),
      .liveliness = qos_liveliness_from_rmw(enum_number(qos.liveliness)),
      .liveliness_lease_duration = owned_duration(qos.liveliness_lease_duration),
  };
}

// Replaces `endpoints` with one entry for each array element, in the array's order. The endpoint's
// kind and GID are not copied, so a caller tells publishers from subscriptions by the query it
// made.
void copy_endpoints(const rmw_topic_endpoint_info_array_t& array, std::vector<EndpointInfo>& endpoints) {
  endpoints.clear();
  // A null array is a topic without endpoints: the result is an empty list, not an error.
  if (array.info_array == nullptr) return;
  endpoints.reserve(array.size);
  for (std::size_t i = 0; i < array.size; ++i) {
    const rmw_topic_endpoint_info_t& info = array.info_array[i];
    endpoints.push_back(EndpointInfo{
        .node_name = repair_utf8(info.node_name),
        .node_namespace = repair_utf8(info.node_namespace),
        .topic_type = repair_utf8(info.topic_type),
        .qos_profile = convert_qos_profile(info.qos_profile),
    });
  }
}

// `call(allocator, out)` makes the rcl call; a failed call has nothing to
// convert and its structure is left as the library left it.
//
// The result comes from `arena`, through an allocator over the default one: the
// library allocates the result with it, the fini releases it with the copy the
// result keeps, and the next query reuses the memory.
template <class Call>
Status<RclError> query_names_and_types(ResultArena& arena, NamesAndTypes& out, Call&& call) {
  // rcl expects a zero-initialised structure and refuses one that looks already filled.
  rcl_names_and_types_t found = rmw_get_zero_initialized_names_and_types();
  rcl_allocator_t allocator = arena.allocator_for_query(rcutils_get_default_allocator());
  rcl_ret_t code = call(&allocator, &found);
  // Returns before `out` is touched.
  if (code != RCL_RET_OK) return Unexpected{RclError{code}};
  // Must come before the fini, which releases the strings that `found` points to.
  copy_names_and_types(found, out);
  // The allocator is not passed here because the structure carries its own copy. A failure is
  // dropped, since `out` is complete by now.
  ignore_release_code(rmw_names_and_types_fini(&found));
  return {};
}

// Adapts a call that needs a node's name and namespace to the two-argument form
// query_names_and_types expects. Both names are checked before any rcl call is made, so a refused
// name leaves `out` and the arena alone.
template <class Call>
Status<RclError> query_by_node(ResultArena& arena, const std::string& node_name,
                               const std::string& node_namespace, NamesAndTypes& out, Call&& call) {
  if (holds_nul(node_name) || holds_nul(node_namespace)) return Unexpected{invalid_argument()};
  // Capturing by reference is enough: the lambda runs before this function returns, so the strings
  // behind c_str() are still alive.
  return query_names_and_types(arena, out, [&](rcl_allocator_t* allocator, rcl_names_and_types_t* found) {
    return call(allocator, node_name.c_str(), node_namespace.c_str(), found);
  });
}

// `call(allocator, topic_name, out)` makes the rcl call.
template <class Call>
Status<RclError> query_endpoints(ResultArena& arena, const std::string& topic_name,
                                 std::vector<EndpointInfo>& out, Call&& call) {
  // Checked before the arena is asked for an allocator, so a refusal needs no release.
  if (holds_nul(topic_name)) return Unexpected{invalid_argument()};
  // Kept in a local because the endpoint array, unlike the names and types, stores no allocator:
  // both fini calls below must be given the one that made it.
  rcutils_allocator_t allocator = arena.allocator_for_query(rcutils_get_default_allocator());
  rmw_topic_endpoint_info_array_t found = rmw_get_zero_initialized_topic_endpoint_info_array();
  rcl_ret_t code = call(&allocator, topic_name.c_str(), &found);
  if (code != RCL_RET_OK) {
    // Releases whatever the failed call may have filled in. The call's own code is the one
    // returned, whatever the release reports.
    ignore_release_code(rmw_topic_endpoint_info_array_fini(&found, &allocator));
    return Unexpected{RclError{code}};
  }
  // Copied before the release, as the entries' strings belong to `found`.
  copy_endpoints(found, out);
  rmw_ret_t released = rmw_topic_endpoint_info_array_fini(&found, &allocator);
  // Here a failed release is reported, unlike in query_names_and_types. `out` already holds the
  // new endpoints at this point, so an error does not prove that it kept its old contents.
  if (released != RMW_RET_OK) return Unexpected{RclError{released}};
  return {};
}

}  // namespace

// Fills `out` with one entry for each node, built from three parallel arrays. It does not use the
// query helpers because rcl returns string arrays here, not names and types. Nodes sharing a name
// and namespace stay separate entries, as nothing is merged.
Status<RclError> AgentNode::get_node_names_with_enclaves(std::vector<NodeEntry>& out) const {
  rcutils_string_array_t names = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t namespaces = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t enclaves = rcutils_get_zero_initialized_string_array();
  rcl_allocator_t allocator = result_arena().allocator_for_query(rcutils_get_default_allocator());
  // The allocator goes by value; each array keeps a copy, which its own fini uses below.
  rcl_ret_t code = rcl_get_node_names_with_enclaves(handle(), allocator, &names, &namespaces, &enclaves);
  if (code != RCL_RET_OK) return Unexpected{RclError{code}};

  // Arrays of unequal length pair up as far as the shortest goes.
  std::size_t count = std::min({string_count(names), string_count(namespaces), string_count(enclaves)});
  // Cleared only after the call has succeeded, so on an error the caller still has its previous
  // list.
  out.clear();
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The same index in the three arrays describes one node.
    out.push_back(NodeEntry{
        .name = repair_utf8(names.data[i]),
        .namespace_ = repair_utf8(namespaces.data[i]),
        .enclave = repair_utf8(enclaves.data[i]),
    });
  }
  // Each array is released on its own, so a failure in one does not keep the others from being
  // released.
  ignore_release_code(rcutils_string_array_fini(&names));
  ignore_release_code(rcutils_string_array_fini(&namespaces));
  ignore_release_code(rcutils_string_array_fini(&enclaves));
  return {};
}

// Maps each topic the node publishes to its type names. The lambda only adds the handle and the
// demangling choice; query_by_node checks the names, and query_names_and_types copies and
// releases.
Status<RclError> AgentNode::get_publisher_names_and_types_by_node(const std::string& node_name,
                                                                  const std::string& node_namespace,
                                                                  NamesAndTypes& out) const {
  return query_by_node(result_arena(), node_name, node_namespace, out,
                       [&](auto* allocator, const char* name, const char* ns, auto* found) {
                         // A moved-from node passes a null handle, which rcl answers with an error
                         // code.
                         return rcl_get_publisher_names_and_types_by_node(handle(), allocator, kNoDemangle,
                                                                          name, ns, found);
                       });
}

// Same path as the publisher query; only the rcl function differs.
Status<RclError> AgentNode::get_subscriber_names_and_types_by_node(const std::string& node_name,
                                                                   const std::string& node_namespace,
                                                                   NamesAndTypes& out) const {
  return query_by_node(result_arena(), node_name, node_namespace, out,
                       [&](auto* allocator, const char* name, const char* ns, auto* found) {
                         return rcl_get_subscriber_names_and_types_by_node(handle(), allocator, kNoDemangle,
                                                                           name, ns, found);
                       });
}

Status<RclError> AgentNode::get_client_names_and_types_by_node(const std::string& node_name,
                                                               const std::string& node_namespace,
                                                               NamesAndTypes& out) const {
  return query_by_node(result_arena(), node_name, node_namespace, out,
                       [&](auto* allocator, const char* name, const char* ns, auto* found) {
                         // Service queries take no demangling flag in rcl, so kNoDemangle has no
                         // place here or in the two service queries below.
                         return rcl_get_client_names_and_types_by_node(handle(), allocator, name, ns, found);
                       });
}

// Covers the services the node offers, where the client query covers those it calls.
Status<RclError> AgentNode::get_service_names_and_types_by_node(const std::string& node_name,
                                                                const std::string& node_namespace,
                                                                NamesAndTypes& out) const {
  return query_by_node(result_arena(), node_name, node_namespace, out,
                       [&](auto* allocator, const char* name, const char* ns, auto* found) {
                         return rcl_get_service_names_and_types_by_node(handle(), allocator, name, ns, found);
                       });
}

// Asks about the whole graph, so no name goes in and the NUL check of query_by_node is not needed.
Status<RclError> AgentNode::get_topic_names_and_types(NamesAndTypes& out) const {
  return query_names_and_types(result_arena(), out, [&](auto* allocator, auto* found) {
    return rcl_get_topic_names_and_types(handle(), allocator, kNoDemangle, found);
  });
}

Status<RclError> AgentNode::get_service_names_and_types(NamesAndTypes& out) const {
  return query_names_and_types(result_arena(), out, [&](auto* allocator, auto* found) {
    return rcl_get_service_names_and_types(handle(), allocator, found);
  });
}

// `no_mangle` goes to rcl unchanged: when true, `topic_name` is taken as a middleware name,
// otherwise as a ROS name. It must match the form the caller holds, or the query looks for another
// topic.
Status<RclError> AgentNode::get_publishers_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                         std::vector<EndpointInfo>& out) const {
  return query_endpoints(
      result_arena(), topic_name, out, [&](auto* allocator, const char* topic, auto* found) {
        return rcl_get_publishers_info_by_topic(handle(), allocator, topic, no_mangle, found);
      });
}

// Takes `topic_name` and `no_mangle` as the publisher query does, and replaces `out` in the same
// way.
Status<RclError> AgentNode::get_subscriptions_info_by_topic(const std::string& topic_name, bool no_mangle,
                                                            std::vector<EndpointInfo>& out) const {
  return query_endpoints(
      result_arena(), topic_name, out, [&](auto* allocator, const char* topic, auto* found) {
        return rcl_get_subscriptions_info_by_topic(handle(), allocator, topic, no_mangle, found);
      });
}

}  // namespace vellumor
