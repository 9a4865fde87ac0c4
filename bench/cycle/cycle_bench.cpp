// One cycle after the sample on a 1,000-node graph: diff, then every event
// encoded as a JSON line and written to /dev/null. The sample itself is not
// taken here (the graph is built in memory), so this is diff + encode + write.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "../diff/synthetic_graph.hpp"
#include "alloc_counter.hpp"
#include "cycle/record_writer.hpp"
#include "diff/diff.hpp"

namespace vellumor {
namespace {

constexpr std::size_t kNodes = 1000;
constexpr std::size_t kTopics = 5000;

// The cycle's steps after the sample; returns the records written.
std::size_t diff_and_write(const GraphSnapshot& previous, const GraphSnapshot& current,
                           JsonRecordWriter& writer) {
  std::vector<GraphEvent> events = diff_snapshots(previous, current);
  for (GraphEvent& event : events) {
    if (!writer.write(EventRecord{1718000000123, std::move(event)})) std::abort();
  }
  return events.size();
}

void run(benchmark::State& state, const GraphSnapshot& previous, const GraphSnapshot& current) {
  int null = ::open("/dev/null", O_WRONLY);
  JsonRecordWriter writer(null);
  std::size_t records = diff_and_write(previous, current, writer);  // warm up
  bench::AllocationScope allocations;
  for (auto _ : state) records = diff_and_write(previous, current, writer);
  state.counters["records"] = static_cast<double>(records);
  state.counters["allocs_per_cycle"] =
      static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
  ::close(null);
}

void BM_CycleUnchanged(benchmark::State& state) {
  run(state, bench::synthetic_graph(kNodes, kTopics), bench::synthetic_graph(kNodes, kTopics));
}
BENCHMARK(BM_CycleUnchanged)->Unit(benchmark::kMicrosecond);

// The first cycle: the whole graph written as added.
void BM_CycleFirst(benchmark::State& state) {
  run(state, GraphSnapshot{}, bench::synthetic_graph(kNodes, kTopics));
}
BENCHMARK(BM_CycleFirst)->Unit(benchmark::kMicrosecond);

// One node in a hundred changed its enclave, one topic in a hundred gained a subscriber.
void BM_CycleOnePercentChanged(benchmark::State& state) {
  const GraphSnapshot previous = bench::synthetic_graph(kNodes, kTopics);
  GraphSnapshot current = bench::synthetic_graph(kNodes, kTopics);
  GraphSnapshot changed;
  for (std::size_t i = 0; const auto& entry : current.nodes) {
    NodeProperties properties = entry.value;
    if (i++ % 100 == 0) properties.enclave = "/changed";
    changed.nodes.insert_or_assign(entry.key, std::move(properties));
  }
  for (std::size_t i = 0; const auto& entry : current.topics) {
    TopicProperties properties = entry.value;
    if (i++ % 100 == 0) properties.subscribers.push_back(bench::synthetic_endpoint(i, kNodes));
    changed.topics.insert_or_assign(entry.key, std::move(properties));
  }
  run(state, previous, changed);
}
BENCHMARK(BM_CycleOnePercentChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumor
