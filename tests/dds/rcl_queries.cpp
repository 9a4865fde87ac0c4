/*
 * Runs rcl's graph queries and turns their C results into C++ values, so that callers never free
 * anything. Each query starts from a zero-initialized result, calls rcl, copies what came back
 * into strings and vectors, and then releases the C arrays. The listings and endpoints answer a
 * failed call with an empty container, while by_node passes on the error code. RclNode supplies
 * the node handle they need: its constructor brings up context, logging and node in that order,
 * and its destructor takes node and context down in reverse.
 */
#include "rcl_queries.hpp"

#include <sstream>

#include "rcl/init.h"
#include "rcl/init_options.h"
#include "rcl/logging.h"
#include "rcl/node_options.h"
#include "rcutils/allocator.h"
#include "rcutils/types/string_array.h"
#include "rmw/names_and_types.h"
#include "rmw/topic_endpoint_info_array.h"

namespace vellumor::dds_test {

namespace {

// Releases that fail leave nothing a test could act on.
void ignore(int) {}

// Takes over the result: the strings are copied out and the C arrays released, so the caller must
// not use it afterwards.
TypesByName convert(rmw_names_and_types_t& result) {
  TypesByName out;
  for (std::size_t i = 0; i < result.names.size; ++i) {
    // The lookup creates the entry, so a name without types is still listed, and a name that came
    // twice would have its types joined in one entry.
    auto& types = out[result.names.data[i]];
    for (std::size_t j = 0; j < result.types[i].size; ++j) types.emplace_back(result.types[i].data[j]);
  }
  ignore(rmw_names_and_types_fini(&result));
  return out;
}

}  // namespace

// Does not throw on failure: each failed step returns early and leaves ok_ false, which callers
// must check before using the node. The destructor copes with any of these half-built states.
RclNode::RclNode(const char* name, const char* node_namespace, NodeSetup setup)
    : context_(rcl_get_zero_initialized_context()), node_(rcl_get_zero_initialized_node()) {
  rcl_init_options_t options = rcl_get_zero_initialized_init_options();
  const rcutils_allocator_t allocator = rcutils_get_default_allocator();
  if (rcl_init_options_init(&options, allocator) != RCL_RET_OK) return;
  const char* argv[] = {"dds-test"};
  const rcl_ret_t init = rcl_init(1, argv, &options, &context_);
  // Released before the result of rcl_init is looked at, so that success and failure both free the
  // options.
  ignore(rcl_init_options_fini(&options));
  if (init != RCL_RET_OK) return;
  // Has to follow rcl_init, which fills in the context's global arguments, and precede the node,
  // whose /rosout depends on logging being configured.
  if (setup.configure_logging && rcl_logging_configure(&context_.global_arguments, &allocator) != RCL_RET_OK)
    return;
  rcl_node_options_t node_options = rcl_node_get_default_options();
  node_options.enable_rosout = setup.enable_rosout;
  // The two flags start equal but part later: fini_node clears node_live_, while ok_ goes on
  // telling that construction succeeded.
  node_live_ = rcl_node_init(&node_, name, node_namespace, &context_, &node_options) == RCL_RET_OK;
  ok_ = node_live_;
}

// rcl wants the node gone before its context and the context shut down before it is finalized. If
// rcl_init failed, the context is not valid and the shutdown is skipped.
RclNode::~RclNode() {
  (void)fini_node();
  if (rcl_context_is_valid(&context_)) ignore(rcl_shutdown(&context_));
  ignore(rcl_context_fini(&context_));
}

rcl_ret_t RclNode::fini_node() {
  if (!node_live_) return RCL_RET_OK;
  // Cleared before the call, so that even after a failed fini the destructor does not finalize the
  // node a second time. Further calls return RCL_RET_OK without doing anything.
  node_live_ = false;
  return rcl_node_fini(&node_);
}

std::vector<NodeRow> node_listing(const rcl_node_t* node) {
  rcutils_string_array_t names = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t namespaces = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t enclaves = rcutils_get_zero_initialized_string_array();
  std::vector<NodeRow> out;
  if (rcl_get_node_names_with_enclaves(node, rcutils_get_default_allocator(), &names, &namespaces,
                                       &enclaves) == RCL_RET_OK) {
    // The three arrays run in parallel: index i is the same node in each.
    for (std::size_t i = 0; i < names.size; ++i)
      out.push_back({names.data[i], namespaces.data[i], enclaves.data[i]});
  }
  // Outside the branch, so the arrays are released after a failed query as well.
  ignore(rcutils_string_array_fini(&names));
  ignore(rcutils_string_array_fini(&namespaces));
  ignore(rcutils_string_array_fini(&enclaves));
  return out;
}

std::variant<TypesByName, rcl_ret_t> by_node(const rcl_node_t* node, ByNode which, const std::string& name,
                                             const std::string& node_namespace) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rmw_names_and_types_t result = rmw_get_zero_initialized_names_and_types();
  // Stays in force if `which` is none of the four enumerators.
  rcl_ret_t ret = RCL_RET_ERROR;
  switch (which) {
    case ByNode::Publishers:
      // The false turns no_demangle off, so names and types come back in ROS form; the service and
      // client queries have no such switch.
      ret = rcl_get_publisher_names_and_types_by_node(node, &allocator, false, name.c_str(),
                                                      node_namespace.c_str(), &result);
      break;
    case ByNode::Subscribers:
      ret = rcl_get_subscriber_names_and_types_by_node(node, &allocator, false, name.c_str(),
                                                       node_namespace.c_str(), &result);
      break;
    case ByNode::Services:
      ret = rcl_get_service_names_and_types_by_node(node, &allocator, name.c_str(), node_namespace.c_str(),
                                                    &result);
      break;
    case ByNode::Clients:
      ret = rcl_get_client_names_and_types_by_node(node, &allocator, name.c_str(), node_namespace.c_str(),
                                                   &result);
      break;
  }
  if (ret != RCL_RET_OK) return ret;
  return convert(result);
}

TypesByName topic_listing(const rcl_node_t* node) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rmw_names_and_types_t result = rmw_get_zero_initialized_names_and_types();
  // A failure looks the same as a graph without topics.
  if (rcl_get_topic_names_and_types(node, &allocator, false, &result) != RCL_RET_OK) return {};
  return convert(result);
}

TypesByName service_listing(const rcl_node_t* node) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rmw_names_and_types_t result = rmw_get_zero_initialized_names_and_types();
  if (rcl_get_service_names_and_types(node, &allocator, &result) != RCL_RET_OK) return {};
  return convert(result);
}

std::vector<EndpointRow> endpoints(const rcl_node_t* node, const std::string& topic, bool publishers) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rmw_topic_endpoint_info_array_t result = rmw_get_zero_initialized_topic_endpoint_info_array();
  const rcl_ret_t ret =
      publishers ? rcl_get_publishers_info_by_topic(node, &allocator, topic.c_str(), false, &result)
                 : rcl_get_subscriptions_info_by_topic(node, &allocator, topic.c_str(), false, &result);
  std::vector<EndpointRow> out;
  if (ret == RCL_RET_OK) {
    for (std::size_t i = 0; i < result.size; ++i) {
      const rmw_topic_endpoint_info_t& info = result.info_array[i];
      // Copies the strings and the profile, since the C array that owns them is released below.
      out.push_back({info.node_name, info.node_namespace, info.topic_type, info.qos_profile});
    }
  }
  ignore(rmw_topic_endpoint_info_array_fini(&result, &allocator));
  return out;
}

// Compares just what describe prints, so a difference in any other field of the profile goes
// unnoticed.
bool same_qos(const rmw_qos_profile_t& a, const rmw_qos_profile_t& b) { return describe(a) == describe(b); }

// Gives tests a readable text to compare, so a mismatch shows which policy differs. Seconds and
// nanoseconds are two whole numbers with a dot between, not a decimal fraction: {1, 500000000}
// prints as 1.500000000, but {1, 5} as 1.5.
std::string describe(const rmw_qos_profile_t& qos) {
  std::ostringstream out;
  out << "history " << static_cast<int>(qos.history) << " depth " << qos.depth << " reliability "
      << static_cast<int>(qos.reliability) << " durability " << static_cast<int>(qos.durability)
      << " deadline " << qos.deadline.sec << "." << qos.deadline.nsec << " lifespan " << qos.lifespan.sec
      << "." << qos.lifespan.nsec << " liveliness " << static_cast<int>(qos.liveliness) << " lease "
      << qos.liveliness_lease_duration.sec << "." << qos.liveliness_lease_duration.nsec;
  return out.str();
}

}  // namespace vellumor::dds_test
