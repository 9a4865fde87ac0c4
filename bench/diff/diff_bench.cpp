// diff_snapshots on two equal samples of a large graph (the steady state: no
// event, no allocation) and on samples where one entry in a hundred changed.

#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "diff/diff.hpp"
#include "synthetic_graph.hpp"

namespace vellumor {
namespace {

std::size_t entries(const GraphSnapshot& graph) {
  return graph.nodes.size() + graph.topics.size() + graph.services.size();
}

void report(benchmark::State& state, const GraphSnapshot& graph, std::uint64_t allocations,
            std::size_t events) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries(graph)));
  state.counters["entries"] = static_cast<double>(entries(graph));
  state.counters["events"] = static_cast<double>(events);
  state.counters["allocs_per_diff"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_DiffEqualSnapshots(benchmark::State& state) {
  // Two separate copies, so that every comparison reads both sides.
  const GraphSnapshot previous = bench::synthetic_graph(2000, 10000);
  const GraphSnapshot current = bench::synthetic_graph(2000, 10000);
  std::size_t events = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    std::vector<GraphEvent> result = diff_snapshots(previous, current);
    events = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  report(state, current, allocations.count(), events);
}
BENCHMARK(BM_DiffEqualSnapshots)->Unit(benchmark::kMicrosecond);

// Every hundredth topic gains a subscriber and every hundredth node an enclave.
void BM_DiffOnePercentChanged(benchmark::State& state) {
  const GraphSnapshot previous = bench::synthetic_graph(2000, 10000);
  GraphSnapshot current;
  for (std::size_t i = 0; const auto& entry : previous.nodes) {
    NodeProperties properties = entry.value;
    if (i++ % 100 == 0) properties.enclave = "/changed";
    current.nodes.insert_or_assign(entry.key, std::move(properties));
  }
  for (std::size_t i = 0; const auto& entry : previous.topics) {
    TopicProperties properties = entry.value;
    if (i++ % 100 == 0) properties.subscribers.push_back(bench::synthetic_endpoint(i, 2000));
    current.topics.insert_or_assign(entry.key, std::move(properties));
  }
  std::size_t events = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    std::vector<GraphEvent> result = diff_snapshots(previous, current);
    events = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  report(state, current, allocations.count(), events);
}
BENCHMARK(BM_DiffOnePercentChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumor
