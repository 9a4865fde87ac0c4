#pragma once
// The private parts of the context, its arguments, init options and nodes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend.hpp"
#include "rcl/context.h"
#include "rcl/node.h"
#include "rcutils/allocator.h"

namespace vellumor::rcl_lite {

// The backend of one context with the lock that serialises calls into it. Nodes share it, so a node
// finalised after its context still reaches the backend.
struct Graph {
  std::mutex mutex;
  std::unique_ptr<Backend> backend;
};

// The graph of a valid context, or nullptr.
std::shared_ptr<Graph> graph_of(const rcl_context_t* context);

// The graph of a node whose context is valid, or nullptr.
std::shared_ptr<Graph> graph_of(const rcl_node_t* node);

}  // namespace vellumor::rcl_lite

struct rcl_init_options_impl_s {
  rcutils_allocator_t allocator;
};

struct rcl_arguments_impl_s {
  std::vector<std::string> arguments;  // copies of argv
};

struct rcl_context_impl_s {
  std::shared_ptr<vellumor::rcl_lite::Graph> graph;
  std::size_t domain_id = 0;
  bool valid = false;
};

struct rcl_node_impl_s {
  std::shared_ptr<vellumor::rcl_lite::Graph> graph;
  vellumor::rcl_lite::LocalNode node;
  std::string fully_qualified_name;
};
