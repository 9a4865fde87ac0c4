#pragma once
// The graph the queries see: a scripted state with this process's nodes merged in.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/backend.hpp"
#include "script.hpp"

namespace vellumor::rcl_lite::scripted {

// The state with the nodes (enclave "/") and, for those with rosout, their by-node /rosout publisher,
// the /rosout topic (joining a scripted one) and its publisher endpoint; after the scripted entries,
// or before them when first is set.
GraphState with_local_nodes(GraphState state, const std::vector<LocalNode>& nodes, bool first);

// A merged state with lookups by node and by topic name, so that a cycle of queries on a large graph
// costs no more than a cycle on the real one.
struct GraphView {
  GraphState state;
  std::unordered_map<std::string, std::size_t> nodes;  // name + "\n" + namespace -> first such node
  std::unordered_map<std::string, std::vector<std::size_t>> topics;  // topic name -> indices

  explicit GraphView(GraphState merged);
  const ScriptNode* find_node(std::string_view name, std::string_view namespace_) const;
  const std::vector<std::size_t>& topics_named(const std::string& name) const;
};

}  // namespace vellumor::rcl_lite::scripted
