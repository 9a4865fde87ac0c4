// The health checks on a recorded robot fleet (bench/health/check-bench
// records one, or VELLUMOR_HEALTH_RECORDING names a recording): the whole
// stream checked, beside the replay alone; one cycle in which a node leaves or
// comes back; and the memory the checker holds against the replayed state's.
// Also the whole check of bench/replay's synthetic stream.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "health/health_checker.hpp"
#include "replay/graph_state.hpp"
#include "replay/record_reader.hpp"
#include "replay/recording.hpp"
#include "replay/stream_format.hpp"
#include "synthetic_recording.hpp"

namespace vellumor::bench {
namespace {

const std::string& recording_bytes() {
  static const std::string bytes = [] {
    const char* path = std::getenv("VELLUMOR_HEALTH_RECORDING");
    if (path == nullptr) return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

bool have_recording(benchmark::State& state) {
  if (!recording_bytes().empty()) return true;
  state.SkipWithError(
      "VELLUMOR_HEALTH_RECORDING names no readable recording (bench/health/check-bench makes one)");
  return false;
}

// The synthetic 1,000-node stream of bench/replay (1,000,000 records), on which
// the replay's own figures are measured.
const std::string& synthetic_bytes() {
  static const std::string bytes = synthetic_recording(RecordingFormat::Binary, {});
  return bytes;
}

// Every record of `bytes` (the fleet's recording unless given), in turn, to `apply`; the count.
template <class Apply>
std::uint64_t each_record(Apply&& apply, const std::string& bytes = recording_bytes()) {
  const StreamFormat format = detect_format(bytes, true);
  RecordReader reader;
  std::uint64_t records = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    RecordStep step = reader.read(std::string_view(bytes).substr(at), format, true);
    if (step.kind == RecordStep::Record) {
      apply(*step.record);
      ++records;
    } else if (step.kind != RecordStep::Blank) {
      break;
    }
    at += step.next;
  }
  return records;
}

std::vector<EventRecord> all_records() {
  std::vector<EventRecord> records;
  each_record([&](EventRecord& record) { records.push_back(record); });
  return records;
}

// The replay alone: the recording read, indexed and applied (keyframes included).
void BM_ReplayFleet(benchmark::State& state) {
  if (!have_recording(state)) return;
  std::uint64_t records = 0;
  for (auto _ : state) {
    Recording recording;
    recording.append(std::string_view(recording_bytes()));
    recording.finish();
    records = recording.record_count();
    benchmark::DoNotOptimize(recording.head().entry_count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
}
BENCHMARK(BM_ReplayFleet)->Unit(benchmark::kMillisecond);

// The records decoded and applied to a GraphState, nothing kept: the replay's
// own work on this stream.
void BM_ApplyFleet(benchmark::State& state) {
  if (!have_recording(state)) return;
  std::uint64_t records = 0;
  for (auto _ : state) {
    GraphState graph;
    records = each_record([&](EventRecord& record) { graph.apply(std::move(record)); });
    benchmark::DoNotOptimize(graph.entry_count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
}
BENCHMARK(BM_ApplyFleet)->Unit(benchmark::kMillisecond);

// What vellumor-check does with a recording: every record decoded and checked,
// then time moved to the last record's.
void BM_CheckFleet(benchmark::State& state) {
  if (!have_recording(state)) return;
  std::uint64_t records = 0;
  std::size_t events = 0;
  std::size_t standing = 0;
  double allocations = 0;
  for (auto _ : state) {
    AllocationScope counted;
    HealthChecker checker;
    records = each_record([&](EventRecord& record) { checker.apply(std::move(record)); });
    checker.advance_to(checker.now());
    events = checker.take_events().size();
    standing = checker.standing().size();
    allocations = static_cast<double>(counted.count()) / static_cast<double>(records);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["events"] = static_cast<double>(events);
  state.counters["standing"] = static_cast<double>(standing);
  state.counters["allocations/record"] = allocations;
}
BENCHMARK(BM_CheckFleet)->Unit(benchmark::kMillisecond);

// The same two on the synthetic stream.
void BM_ApplySynthetic(benchmark::State& state) {
  std::uint64_t records = 0;
  for (auto _ : state) {
    GraphState graph;
    records = each_record([&](EventRecord& record) { graph.apply(std::move(record)); }, synthetic_bytes());
    benchmark::DoNotOptimize(graph.entry_count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
}
BENCHMARK(BM_ApplySynthetic)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CheckSynthetic(benchmark::State& state) {
  std::uint64_t records = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    HealthChecker checker;
    records = each_record([&](EventRecord& record) { checker.apply(std::move(record)); }, synthetic_bytes());
    checker.advance_to(checker.now());
    events = checker.take_events().size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_CheckSynthetic)->Unit(benchmark::kMillisecond)->Iterations(2);

// The records of the last restart in the recording: the cycle where a node
// leaves and the one where it is back.
struct Restart {
  std::vector<EventRecord> leave;
  std::vector<EventRecord> back;
};

std::vector<EventRecord> cycle_at(const std::vector<EventRecord>& records, std::size_t index) {
  std::size_t first = index, end = index;
  while (first > 0 && records[first - 1].ts == records[index].ts) --first;
  while (end < records.size() && records[end].ts == records[index].ts) ++end;
  return {records.begin() + static_cast<std::ptrdiff_t>(first),
          records.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::optional<Restart> last_restart(const std::vector<EventRecord>& records) {
  for (std::size_t i = records.size(); i-- > 0;) {
    const auto* removed = std::get_if<NodeRemoved>(&records[i].event);
    if (removed == nullptr) continue;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      const auto* added = std::get_if<NodeAdded>(&records[j].event);
      if (added != nullptr && added->name == removed->name && added->namespace_ == removed->namespace_)
        return Restart{cycle_at(records, i), cycle_at(records, j)};
    }
  }
  return std::nullopt;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One cycle on the whole fleet: the node leaves (`leave` true) or comes back.
// Both cycles are applied each iteration, a second apart (within the grace),
// and only the one named is timed: its records applied and the cycle closed.
// The time is the thread's CPU time (on a shared machine the wall time
// counts other processes' turns too; it is the counter wall_us).
void BM_NodeCycle(benchmark::State& state, bool leave) {
  if (!have_recording(state)) return;
  const std::vector<EventRecord> records = all_records();
  const std::optional<Restart> restart = last_restart(records);
  if (!restart) {
    state.SkipWithError("the recording holds no node that left and came back");
    return;
  }
  HealthChecker checker;
  for (const EventRecord& record : records) checker.apply(EventRecord(record));
  checker.advance_to(checker.now() + 60'000);
  checker.take_events();
  std::uint64_t ts = checker.now();
  std::size_t timed_records = 0;
  double wall_seconds = 0;
  auto play = [&](const std::vector<EventRecord>& cycle, bool timed) {
    std::vector<EventRecord> copy = cycle;
    ts += 1000;
    for (EventRecord& record : copy) record.ts = ts;
    const double cpu_start = thread_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    for (EventRecord& record : copy) checker.apply(std::move(record));
    checker.advance_to(ts);
    const double cpu = thread_cpu_seconds() - cpu_start;
    const auto wall = std::chrono::steady_clock::now() - wall_start;
    if (timed) {
      state.SetIterationTime(cpu);
      wall_seconds += std::chrono::duration<double>(wall).count();
      timed_records = cycle.size();
    }
    benchmark::DoNotOptimize(checker.take_events());
  };
  for (auto _ : state) {
    play(restart->leave, leave);
    play(restart->back, !leave);
  }
  state.counters["records"] = static_cast<double>(timed_records);
  state.counters["wall_us"] = wall_seconds * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_NodeCycle, leave, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NodeCycle, back, false)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Heap bytes held after the whole stream: by the replayed state, and by the
// checker fed the same records.
void BM_Memory(benchmark::State& state) {
  if (!have_recording(state)) return;
  std::int64_t graph_bytes = 0, checker_bytes = 0;
  for (auto _ : state) {
    {
      const std::int64_t before = live_bytes();
      GraphState graph;
      each_record([&](EventRecord& record) { graph.apply(std::move(record)); });
      graph_bytes = live_bytes() - before;
    }
    {
      const std::int64_t before = live_bytes();
      HealthChecker checker;
      each_record([&](EventRecord& record) { checker.apply(std::move(record)); });
      checker.advance_to(checker.now());
      checker.take_events();
      checker_bytes = live_bytes() - before;
    }
  }
  state.counters["state_MiB"] = static_cast<double>(graph_bytes) / (1 << 20);
  state.counters["checker_MiB"] = static_cast<double>(checker_bytes) / (1 << 20);
  state.counters["checker/state"] = static_cast<double>(checker_bytes) / static_cast<double>(graph_bytes);
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vellumor::bench
