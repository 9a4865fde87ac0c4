// Replay speed on a synthetic recording of a 1,000-node graph (1 M records),
// and the cost of jumping to any of its cycles with the index.

#include <benchmark/benchmark.h>

#include <random>

#include "replay/recording.hpp"
#include "synthetic_recording.hpp"

namespace vellumor::bench {
namespace {

const std::string& recording_bytes(RecordingFormat format) {
  static const std::string json = synthetic_recording(RecordingFormat::Json, {});
  static const std::string binary = synthetic_recording(RecordingFormat::Binary, {});
  return format == RecordingFormat::Json ? json : binary;
}

// Reading and applying every record, the cycle index and keyframes included.
void BM_Replay(benchmark::State& state, RecordingFormat format) {
  const std::string& bytes = recording_bytes(format);
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    state.ResumeTiming();
    Recording recording;
    recording.append(std::move(copy));
    recording.finish();
    records = recording.record_count();
    benchmark::DoNotOptimize(recording.head().entry_count());
    state.PauseTiming();
    state.counters["cycles"] = static_cast<double>(recording.cycles().size());
    state.counters["keyframes"] = static_cast<double>(recording.keyframe_count());
    { Recording gone = std::move(recording); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records * state.iterations()));
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_Replay, binary, RecordingFormat::Binary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Replay, json, RecordingFormat::Json)->Unit(benchmark::kMillisecond)->Iterations(2);

// The graph at a random cycle: the nearest keyframe copied, the records after it decoded again.
void BM_JumpToCycle(benchmark::State& state, RecordingFormat format) {
  static Recording binary;
  static Recording json;
  Recording& recording = format == RecordingFormat::Json ? json : binary;
  if (recording.record_count() == 0) {
    recording.append(std::string(recording_bytes(format)));
    recording.finish();
  }
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, recording.cycles().size() - 1);
  for (auto _ : state) {
    GraphState graph = recording.state_at(pick(random));
    benchmark::DoNotOptimize(graph.entry_count());
  }
}
BENCHMARK_CAPTURE(BM_JumpToCycle, binary, RecordingFormat::Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JumpToCycle, json, RecordingFormat::Json)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumor::bench
