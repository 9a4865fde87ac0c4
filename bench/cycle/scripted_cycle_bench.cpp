// A whole cycle on a scripted graph of 1,000 nodes: the sample through the
// client layer on rcl-lite's scripted backend, the diff, and every record
// written as a JSON line to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "alloc_counter.hpp"
#include "cycle/record_writer.hpp"
#include "cycle/stderr_warning_sink.hpp"
#include "diff/diff.hpp"
#include "ros/agent_node.hpp"
#include "sample/sampler.hpp"

namespace vellumor {
namespace {

constexpr int kNodes = 1000;

// Each node publishes one topic of its own and subscribes to two others, and
// offers the six parameter services.
std::string scripted_graph() {
  std::string nodes, topics, services;
  const char* parameter_services[] = {"describe_parameters", "get_parameter_types",
                                      "get_parameters",      "list_parameters",
                                      "set_parameters",      "set_parameters_atomically"};
  for (int n = 0; n < kNodes; ++n) {
    std::string name = "node_" + std::to_string(n);
    std::string ns = "/robot/ns_" + std::to_string(n % 20);
    std::string node_services;
    for (const char* service : parameter_services) {
      std::string entry =
          "[\"" + ns + "/" + name + "/" + service + "\", [\"rcl_interfaces/srv/" + service + "\"]]";
      node_services += (node_services.empty() ? "" : ",") + entry;
      services += (services.empty() ? "" : ",") + entry;
    }
    nodes += (n ? "," : "") + std::string("{\"name\":\"") + name + "\",\"namespace\":\"" + ns +
             "\",\"services\":[" + node_services + "]}";
    auto endpoint = [](int node) {
      return "{\"node\":\"node_" + std::to_string(node) + "\",\"namespace\":\"/robot/ns_" +
             std::to_string(node % 20) + "\",\"type\":\"std_msgs/msg/String\"}";
    };
    topics += (n ? "," : "") + std::string("{\"name\":\"/robot/topic_") + std::to_string(n) +
              "\",\"publishers\":[" + endpoint(n) + "],\"subscriptions\":[" + endpoint((n + 1) % kNodes) +
              "," + endpoint((n + 2) % kNodes) + "]}";
  }
  return "{\"nodes\":[" + nodes + "],\"topics\":[" + topics + "],\"services\":[" + services + "]}";
}

// The agent's node on the scripted graph, made once for the process.
const AgentNode& agent_node() {
  static const AgentNode* node = [] {
    std::string path = "/tmp/vellumor-cycle-bench-graph.json";
    std::ofstream(path) << scripted_graph();
    ::setenv("RCL_LITE_SCRIPT", path.c_str(), 1);
    auto created = create_agent_node("tarnwick", "_discovery");
    if (!created) std::abort();
    return new AgentNode(std::move(*created));
  }();
  return *node;
}

GraphSnapshot sample() {
  StderrWarningSink warnings;
  auto sampled = sample_graph(agent_node(), warnings);
  if (!sampled) std::abort();
  return std::move(*sampled);
}

// `compare_with_empty`: every cycle reports the whole graph, as the first does.
void run(benchmark::State& state, bool compare_with_empty) {
  int null = ::open("/dev/null", O_WRONLY);
  JsonRecordWriter writer(null);
  GraphSnapshot previous = sample();
  const GraphSnapshot empty;
  std::size_t records = 0;
  std::size_t entries = previous.nodes.size() + previous.topics.size() + previous.services.size();
  bench::AllocationScope allocations;
  for (auto _ : state) {
    GraphSnapshot current = sample();
    std::vector<GraphEvent> events = diff_snapshots(compare_with_empty ? empty : previous, current);
    previous = std::move(current);
    records = events.size();
    for (GraphEvent& event : events) {
      if (!writer.write(EventRecord{1718000000123, std::move(event)})) std::abort();
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["records"] = static_cast<double>(records);
  state.counters["allocs_per_cycle"] =
      static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
  ::close(null);
}

void BM_ScriptedCycleUnchanged(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ScriptedCycleUnchanged)->Unit(benchmark::kMillisecond);

void BM_ScriptedCycleAllAdded(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ScriptedCycleAllAdded)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumor
