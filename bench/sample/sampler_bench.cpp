// One sample of a large scripted graph: 1,000 nodes, 5,000 topics with four
// endpoints each (20,000 endpoints) and 1,000 services, sampled by the agent's
// node. The figures include the scripted backend's own work behind each call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc_counter.hpp"
#include "ros/agent_node.hpp"
#include "sample/sampler.hpp"

namespace vellumor {
namespace {

constexpr int kNodes = 1000;
constexpr int kTopics = 5000;

std::string node_name(int i) { return "node_" + std::to_string(i); }

std::string endpoint_json(int node) {
  return R"({"node": ")" + node_name(node) +
         R"(", "namespace": "/fleet", "type": "sensor_msgs/msg/PointCloud2",)" +
         R"( "qos": {"history": 1, "depth": 5, "reliability": 2, "durability": 2, "deadline": [0, 0],)" +
         R"( "lifespan": [0, 0], "liveliness": 1, "lease": [0, 0]}})";
}

// Topic t gets nodes t and t+1 as publishers and t+2 and t+3 as subscribers, modulo kNodes, so
// topic 4999 has 999 and 0, then 1 and 2. That puts every node on 20 endpoints.
std::string large_graph_script() {
  std::string script = R"({"topics": [)";
  for (int t = 0; t < kTopics; ++t) {
    if (t > 0) script += ',';
    script += R"({"name": "/fleet/sensors/topic_)" + std::to_string(t) +
              R"(", "types": ["sensor_msgs/msg/PointCloud2"],)";
    script +=
        R"( "publishers": [)" + endpoint_json(t % kNodes) + "," + endpoint_json((t + 1) % kNodes) + "],";
    script += R"( "subscriptions": [)" + endpoint_json((t + 2) % kNodes) + "," +
              endpoint_json((t + 3) % kNodes) + "]}";
  }
  script += R"(], "nodes": [)";
  for (int n = 0; n < kNodes; ++n) {
    if (n > 0) script += ',';
    // The same service name is built again for the services list below; the two must stay alike
    // for the script to describe one consistent graph.
    std::string service = "/fleet/" + node_name(n) + "/get_parameters";
    script += R"({"name": ")" + node_name(n) + R"(", "namespace": "/fleet", "services": [[")" + service +
              R"(", ["rcl_interfaces/srv/GetParameters"]]]})";
  }
  script += R"(], "services": [)";
  for (int n = 0; n < kNodes; ++n) {
    if (n > 0) script += ',';
    script += R"([")" + std::string("/fleet/") + node_name(n) +
              R"(/get_parameters", ["rcl_interfaces/srv/GetParameters"]])";
  }
  script += "]}";
  return script;
}

// The agent's node on the large graph, made once per process.
const AgentNode& agent_on_large_graph() {
  // The initialiser runs on the first call only. The node is never deleted, so its destructor does
  // not run at exit.
  static const AgentNode* node = [] {
    std::string path = "/tmp/vellumor_sampler_bench_XXXXXX";
    // mkstemp replaces the six X characters in place, so it needs a writable buffer, and path
    // holds the real file name afterwards.
    int fd = ::mkstemp(path.data());
    std::string script = large_graph_script();
    if (fd < 0 || ::write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
      std::abort();
    ::close(fd);
    ::setenv("RCL_LITE_SCRIPT", path.c_str(), 1);
    auto created = create_agent_node("tarnwick", "/_discovery");
    // Removed before the result is checked, so a failed creation leaves no file behind. The script
    // therefore has to be read within create_agent_node.
    std::remove(path.c_str());
    if (!created) std::abort();
    return new AgentNode(std::move(*created));
  }();
  return *node;
}

// Drops each line, so warnings add no output cost to the timed loop.
class NoWarnings final : public WarningSink {
 public:
  void write_line(std::string_view) override {}
};

void BM_SampleLargeGraph(benchmark::State& state) {
  const AgentNode& node = agent_on_large_graph();
  NoWarnings warnings;
  std::uint64_t allocations = 0;
  std::size_t endpoints = 0;
  for (auto _ : state) {
    bench::AllocationScope scope;
    auto snapshot = sample_graph(node, warnings);
    // Read before the endpoints are added up, so the figure covers sample_graph alone.
    allocations += scope.count();
    if (!snapshot) state.SkipWithError("sample_graph failed");
    // Reset on each pass, so the counter reports the endpoints of the last sample and not a sum
    // over iterations.
    endpoints = 0;
    for (const auto& topic : snapshot->topics)
      endpoints += topic.value.publishers.size() + topic.value.subscribers.size();
    benchmark::DoNotOptimize(snapshot);
  }
  // kAvgIterations divides the total by the iteration count: 600 allocations over 3 iterations are
  // reported as 200.
  state.counters["allocs_per_cycle"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["endpoints"] = static_cast<double>(endpoints);
}
BENCHMARK(BM_SampleLargeGraph)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumor
