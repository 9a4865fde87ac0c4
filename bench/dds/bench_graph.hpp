#pragma once
// The graph the scale benchmarks sample: N graph-peer nodes, each with 3 publishers, 3 subscriptions
// and 1 service, over 150 shared topics, 20 nodes per graph-peer process, in a private loopback
// domain.

#include <memory>
#include <string>
#include <vector>

#include "dds_test_support.hpp"

namespace vellumor::bench {

inline constexpr int kNodesPerPeer = 20;
inline constexpr int kSharedTopics = 150;

// Every node's name, "/bench/node_<i>".
std::string bench_node_name(int index);

// The graph-peer arguments of one node: "node NAME pub ... sub ... srv ...".
std::vector<std::string> bench_node_items(int index);

// What a complete view of N bench nodes holds, besides the observer's own node and its /rosout.
struct ExpectedGraph {
  std::size_t nodes;            // N
  std::size_t topic_endpoints;  // 6 N publishers and subscriptions on topics
  std::size_t services;         // N
};
ExpectedGraph expected_graph(int nodes);

// The graph-peer processes of nodes [0, N), 20 to a process.
class BenchGraph {
 public:
  BenchGraph(const dds_test::PrivateDomain& domain, int nodes);
  [[nodiscard]] int node_count() const { return nodes_; }
  // The process that hosts node `index`.
  dds_test::GraphPeer& peer_of(int index) {
    return *peers_.at(static_cast<std::size_t>(index / kNodesPerPeer));
  }
  [[nodiscard]] std::vector<pid_t> pids();

 private:
  int nodes_;
  std::vector<std::unique_ptr<dds_test::GraphPeer>> peers_;
};

// Seconds of CPU a process (or one of its threads) has used, user and system, from /proc.
double cpu_seconds(const std::string& stat_path);
// Resident memory of this process in kB.
long resident_kb();

}  // namespace vellumor::bench
