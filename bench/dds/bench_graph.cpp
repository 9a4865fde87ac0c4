/*
 * Builds the graph that the scale benchmarks observe and reads process figures from /proc.
 * BenchGraph cuts the node range into groups, joins each group's bench_node_items into one
 * argument list and starts a peer process with it. expected_graph gives the totals that follow
 * from those items, so the two must change together.
 */
#include "bench_graph.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vellumor::bench {

std::string bench_node_name(int index) { return "/bench/node_" + std::to_string(index); }

std::vector<std::string> bench_node_items(int index) {
  const auto topic = [](int t) { return "/bench/topic_" + std::to_string(t % kSharedTopics); };
  std::vector<std::string> items{"node", bench_node_name(index)};
  for (int k = 0; k < 3; ++k) items.insert(items.end(), {"pub", topic(3 * index + k), "std_msgs/msg/String"});
  for (int k = 0; k < 3; ++k) {
    // Half the topics further on, so a node does not subscribe to what it publishes: node 0
    // publishes topics 0 to 2 and subscribes to 75 to 77, which node 25 publishes.
    items.insert(items.end(), {"sub", topic(3 * index + k + kSharedTopics / 2), "std_msgs/msg/String",
                               "best_effort,keep_last=5"});
  }
  items.insert(items.end(), {"srv", bench_node_name(index) + "/set", "std_srvs/srv/SetBool"});
  return items;
}

ExpectedGraph expected_graph(int nodes) {
  const auto n = static_cast<std::size_t>(nodes);
  return ExpectedGraph{n, 6 * n, n};
}

BenchGraph::BenchGraph(const dds_test::PrivateDomain& domain, int nodes) : nodes_(nodes) {
  for (int first = 0; first < nodes; first += kNodesPerPeer) {
    std::vector<std::string> args;
    // The last peer takes the remainder: 50 nodes give peers of 20, 20 and 10.
    for (int i = first; i < std::min(nodes, first + kNodesPerPeer); ++i) {
      const auto items = bench_node_items(i);
      args.insert(args.end(), items.begin(), items.end());
    }
    peers_.push_back(std::make_unique<dds_test::GraphPeer>(domain, std::move(args)));
  }
}

std::vector<pid_t> BenchGraph::pids() {
  std::vector<pid_t> out;
  for (auto& peer : peers_) out.push_back(peer->process().pid());
  return out;
}

double cpu_seconds(const std::string& stat_path) {
  std::ifstream file(stat_path);
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields we want follow its closing parenthesis.
  const auto close = stat.rfind(')');
  // A stat file that cannot be read, as when its thread has ended, counts as 0 seconds.
  if (close == std::string::npos) return 0;
  // Skipping the parenthesis and the space leaves field 3 first, hence the loop's start at 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Clock ticks to seconds: 250 ticks at 100 per second give 2.5.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace vellumor::bench
