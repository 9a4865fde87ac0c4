#pragma once
// The nine graph queries of rcl-lite as C++ values, for tests and benchmarks on real DDS.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "rcl/context.h"
#include "rcl/graph.h"
#include "rcl/node.h"
#include "rmw/types.h"

namespace vellumor::dds_test {

// How RclNode makes its node: by default as client libraries do, logging configured and /rosout
// asked for.
struct NodeSetup {
  bool configure_logging = true;
  bool enable_rosout = true;
};

// A context with one node, torn down in reverse.
class RclNode {
 public:
  RclNode(const char* name, const char* node_namespace, NodeSetup setup = {});
  ~RclNode();
  RclNode(const RclNode&) = delete;
  RclNode& operator=(const RclNode&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const rcl_node_t* node() const { return &node_; }
  [[nodiscard]] rcl_context_t* context() { return &context_; }
  // Leaves the graph early (rcl_node_fini), as a clean exit does.
  rcl_ret_t fini_node();

 private:
  rcl_context_t context_;
  rcl_node_t node_;
  bool ok_ = false;
  bool node_live_ = false;
};

struct NodeRow {
  std::string name, node_namespace, enclave;
  auto operator<=>(const NodeRow&) const = default;
};

using TypesByName = std::map<std::string, std::vector<std::string>>;

struct EndpointRow {
  std::string node_name, node_namespace, type;
  rmw_qos_profile_t qos;
};

enum class ByNode { Publishers, Subscribers, Services, Clients };

std::vector<NodeRow> node_listing(const rcl_node_t* node);
// The code when the query fails (203 for an unknown node).
std::variant<TypesByName, rcl_ret_t> by_node(const rcl_node_t* node, ByNode which, const std::string& name,
                                             const std::string& node_namespace);
TypesByName topic_listing(const rcl_node_t* node);
TypesByName service_listing(const rcl_node_t* node);
std::vector<EndpointRow> endpoints(const rcl_node_t* node, const std::string& topic, bool publishers);

bool same_qos(const rmw_qos_profile_t& a, const rmw_qos_profile_t& b);
std::string describe(const rmw_qos_profile_t& qos);

}  // namespace vellumor::dds_test
