// The agent's whole sample of a real graph on Cyclone DDS: N graph-peer nodes (3 publishers,
// 3 subscriptions and 1 service each, 150 shared topics, 20 nodes per process) in a private
// loopback domain. Once the agent's node sees the whole graph, it samples it repeatedly and prints
// per sample: wall time and heap allocations (malloc, calloc, realloc and operator new alike).
// Under callgrind (bench/callgrind-sample) only the samples themselves are collected, on this
// thread, so the instruction count per sample is the total divided by the samples taken.
//
//   dds_sample_bench [--nodes 50,200,800] [--samples 200]

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT  // without valgrind's headers there is nothing to count with
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_graph.hpp"
#include "ros/agent_node.hpp"
#include "sample/sampler.hpp"

// Heap allocations of the sampling thread, C and C++ alike: the client library's results come from
// malloc, the agent's values from operator new (which calls malloc). Other threads (DDS's) are not
// counted.
namespace {
thread_local bool t_counting = false;
thread_local std::uint64_t t_allocations = 0;
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) {
  if (t_counting) ++t_allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (t_counting) ++t_allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  if (t_counting) ++t_allocations;
  return __libc_realloc(pointer, size);
}
}

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;

class NoWarnings final : public WarningSink {
 public:
  void write_line(std::string_view) override {}
};

struct Options {
  std::vector<int> nodes{50, 200, 800};
  int samples = 200;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--nodes") {
      options.nodes.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');) options.nodes.push_back(std::stoi(item));
    } else if (flag == "--samples") {
      options.samples = std::stoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: dds_sample_bench [--nodes 50,200,800] [--samples 200]\n");
      std::exit(2);
    }
  }
  return options;
}

struct Seen {
  std::size_t nodes = 0, topics = 0, topic_endpoints = 0, services = 0;
};

Seen seen_in(const GraphSnapshot& snapshot) {
  Seen seen{snapshot.nodes.size(), snapshot.topics.size(), 0, snapshot.services.size()};
  for (const auto& topic : snapshot.topics) {
    seen.topic_endpoints += topic.value.publishers.size() + topic.value.subscribers.size();
  }
  return seen;
}

// Samples until the agent's node sees all N nodes (and itself), every endpoint and every service.
Seen wait_for_whole_graph(const AgentNode& node, int nodes) {
  const ExpectedGraph expected = expected_graph(nodes);
  NoWarnings warnings;
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  Seen seen;
  while (Clock::now() < deadline) {
    auto snapshot = sample_graph(node, warnings);
    if (!snapshot) throw std::runtime_error("sample_graph failed while waiting for discovery");
    seen = seen_in(*snapshot);
    if (seen.nodes == expected.nodes + 1 && seen.topic_endpoints == expected.topic_endpoints + 1 &&
        seen.services == expected.services) {
      return seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  throw std::runtime_error("the graph was not discovered in time");
}

double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

void run(const AgentNode& node, const dds_test::PrivateDomain& domain, int nodes, int samples) {
  BenchGraph graph(domain, nodes);
  const Seen seen = wait_for_whole_graph(node, nodes);
  NoWarnings warnings;
  std::vector<double> wall_us;
  std::uint64_t allocations = 0;
  for (int i = 0; i < samples; ++i) {
    const std::uint64_t allocations_before = t_allocations;
    const auto start = Clock::now();
    t_counting = true;
    CALLGRIND_TOGGLE_COLLECT;
    auto snapshot = sample_graph(node, warnings);
    CALLGRIND_TOGGLE_COLLECT;
    t_counting = false;
    const auto stop = Clock::now();
    allocations += t_allocations - allocations_before;
    if (!snapshot) throw std::runtime_error("sample_graph failed");
    wall_us.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(wall_us.begin(), wall_us.end());
  const auto at = [&](double q) {
    return wall_us[static_cast<std::size_t>(q * static_cast<double>(wall_us.size() - 1))];
  };
  std::printf(
      "nodes=%d listed_nodes=%zu topics=%zu topic_endpoints=%zu services=%zu samples=%d "
      "wall_us_min=%.0f wall_us_median=%.0f wall_us_p90=%.0f allocations_per_sample=%.1f "
      "load_average=%.2f\n",
      nodes, seen.nodes, seen.topics, seen.topic_endpoints, seen.services, samples, wall_us.front(), at(0.5),
      at(0.9), static_cast<double>(allocations) / samples, load_average());
  std::fflush(stdout);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor;
  const bench::Options options = bench::parse(argc, argv);
  dds_test::PrivateDomain domain;
  domain.apply_to_this_process();
  auto node = create_agent_node("scale_bench", "/");
  if (!node) {
    std::fprintf(stderr, "cannot create the agent's node\n");
    return 1;
  }
  try {
    for (int nodes : options.nodes) bench::run(*node, domain, nodes, options.samples);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dds_sample_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
