// The graph queries of rcl-lite on Cyclone DDS against a real graph of graph-peer processes on
// loopback: N nodes with 10 endpoints each (4 publishers, 4 subscriptions, a service, a client),
// sampled the way the agent's sampler does it, and each query kind alone.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dds_test_support.hpp"
#include "rcl_queries.hpp"

namespace vellumor::dds_test {
namespace {

constexpr int kNodesPerPeer = 20;

long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

std::vector<std::string> peer_args(int first_node, int count, int nodes_total) {
  const int topics = nodes_total / 2;
  std::vector<std::string> args;
  for (int n = first_node; n < first_node + count; ++n) {
    const std::string name = "/bench/node_" + std::to_string(n);
    args.insert(args.end(), {"node", name});
    for (int k = 0; k < 4; ++k) {
      args.insert(args.end(),
                  {"pub", "/bench/topic_" + std::to_string((n * 4 + k) % topics), "std_msgs/msg/String"});
      args.insert(args.end(), {"sub", "/bench/topic_" + std::to_string((n * 4 + k + 2) % topics),
                               "std_msgs/msg/String", "best_effort,keep_last=5"});
    }
    args.insert(args.end(), {"srv", name + "/set", "std_srvs/srv/SetBool"});
    args.insert(args.end(), {"cli", "/bench/shared_" + std::to_string(n % 10), "std_srvs/srv/Trigger"});
  }
  return args;
}

// The graph of N nodes, kept while the benchmarks of one N run.
struct Graph {
  explicit Graph(int nodes) : node_count(nodes) {
    domain.apply_to_this_process();
    rss_before_kb = status_kb(0, "VmRSS");
    probe.emplace("bench", "/");
    for (int first = 0; first < nodes; first += kNodesPerPeer) {
      peers.push_back(std::make_unique<GraphPeer>(
          domain, peer_args(first, std::min(kNodesPerPeer, nodes - first), nodes)));
    }
    wait_until_discovered();
    rss_after_kb = status_kb(0, "VmRSS");
  }

  void wait_until_discovered() {
    const auto deadline = Clock::now() + 120s;
    const std::size_t expected_endpoints = 8u * static_cast<std::size_t>(node_count) + 1;  // + our /rosout
    while (Clock::now() < deadline) {
      if (node_listing(probe->node()).size() == static_cast<std::size_t>(node_count) + 1) {
        std::size_t endpoints_seen = 0;
        for (const auto& [topic, types] : topic_listing(probe->node())) {
          endpoints_seen +=
              endpoints(probe->node(), topic, true).size() + endpoints(probe->node(), topic, false).size();
        }
        if (endpoints_seen == expected_endpoints) return;
      }
      std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("the benchmark graph was not discovered in time");
  }

  int node_count;
  PrivateDomain domain;
  std::optional<RclNode> probe;
  std::vector<std::unique_ptr<GraphPeer>> peers;
  long rss_before_kb = 0;
  long rss_after_kb = 0;
};

Graph& graph_of(int nodes) {
  static std::unique_ptr<Graph> graph;
  if (!graph || graph->node_count != nodes) {
    graph.reset();  // the previous graph's peers leave first
    graph = std::make_unique<Graph>(nodes);
  }
  return *graph;
}

// What the sampler does once per cycle: 1 + 4N + 1 + 2T + 1 queries, results converted.
void BM_SampleCycle(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  const rcl_node_t* node = graph.probe->node();
  std::size_t topics = 0;
  for (auto _ : state) {
    const auto nodes = node_listing(node);
    for (const NodeRow& row : nodes) {
      for (ByNode which : {ByNode::Publishers, ByNode::Subscribers, ByNode::Clients, ByNode::Services}) {
        benchmark::DoNotOptimize(by_node(node, which, row.name, row.node_namespace));
      }
    }
    const auto topic_names = topic_listing(node);
    topics = topic_names.size();
    for (const auto& [topic, types] : topic_names) {
      benchmark::DoNotOptimize(endpoints(node, topic, true));
      benchmark::DoNotOptimize(endpoints(node, topic, false));
    }
    benchmark::DoNotOptimize(service_listing(node));
  }
  state.counters["nodes"] = static_cast<double>(graph.node_count + 1);
  state.counters["topics"] = static_cast<double>(topics);
  state.counters["rcl_lite_rss_growth_kB"] = static_cast<double>(graph.rss_after_kb - graph.rss_before_kb);
}

void BM_NodeListing(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(node_listing(graph.probe->node()));
}

// One by-node query per iteration, cycling over the nodes and the four kinds.
void BM_ByNodeQuery(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  const auto nodes = node_listing(graph.probe->node());
  std::size_t i = 0;
  for (auto _ : state) {
    const NodeRow& row = nodes[(i / 4) % nodes.size()];
    benchmark::DoNotOptimize(
        by_node(graph.probe->node(), static_cast<ByNode>(i % 4), row.name, row.node_namespace));
    ++i;
  }
}

void BM_TopicListing(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(topic_listing(graph.probe->node()));
}

// One endpoint query per iteration, cycling over the topics, publishers then subscriptions.
void BM_EndpointQuery(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  std::vector<std::string> topics;
  for (const auto& [topic, types] : topic_listing(graph.probe->node())) topics.push_back(topic);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(endpoints(graph.probe->node(), topics[(i / 2) % topics.size()], i % 2 == 0));
    ++i;
  }
}

void BM_ServiceListing(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(service_listing(graph.probe->node()));
}

// vellumor-bin itself sampling the graph every 100 ms: its peak and current memory.
void BM_AgentMemory(benchmark::State& state) {
  Graph& graph = graph_of(static_cast<int>(state.range(0)));
  long peak_kb = -1, rss_kb = -1;
  for (auto _ : state) {
    ChildProcess agent(in_domain(graph.domain, "src/vellumor-bin", {"--interval", "100"}));
    // The first cycle reports the whole graph; then it only samples. Read until quiet.
    while (agent.read_line(Clock::now() + 2s)) {
    }
    peak_kb = agent.memory_kib("VmHWM");
    rss_kb = agent.memory_kib("VmRSS");
  }
  state.counters["agent_peak_kB"] = static_cast<double>(peak_kb);
  state.counters["agent_rss_kB"] = static_cast<double>(rss_kb);
}

// Registered size by size so that each graph is built once for all query kinds.
void register_all() {
  for (int nodes : {50, 100, 200}) {
    benchmark::RegisterBenchmark("BM_SampleCycle", BM_SampleCycle)->Arg(nodes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NodeListing", BM_NodeListing)->Arg(nodes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ByNodeQuery", BM_ByNodeQuery)->Arg(nodes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TopicListing", BM_TopicListing)
        ->Arg(nodes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_EndpointQuery", BM_EndpointQuery)
        ->Arg(nodes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ServiceListing", BM_ServiceListing)
        ->Arg(nodes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_AgentMemory", BM_AgentMemory)
        ->Arg(nodes)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

const bool registered = (register_all(), true);

}  // namespace
}  // namespace vellumor::dds_test
