// Replay speed on a synthetic recording of a 1,000-node graph (1 M records),
// and the cost of jumping to any of its cycles with the index.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "alloc_counter.hpp"
#include "decode/decode_record.hpp"
#include "replay/encoded_state.hpp"
#include "replay/recording.hpp"
#include "synthetic_recording.hpp"

namespace vellumor::bench {
namespace {

// Each made on first use, so a run filtered to one format makes only that one.
const std::string& recording_bytes(RecordingFormat format) {
  if (format == RecordingFormat::Json) {
    static const std::string json = synthetic_recording(RecordingFormat::Json, {});
    return json;
  }
  static const std::string binary = synthetic_recording(RecordingFormat::Binary, {});
  return binary;
}

// Reading and applying every record, the cycle index and keyframes included.
void BM_Replay(benchmark::State& state, RecordingFormat format) {
  const std::string& bytes = recording_bytes(format);
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    state.ResumeTiming();
    bench::AllocationScope allocations;
    Recording recording;
    recording.append(std::move(copy));
    recording.finish();
    records = recording.record_count();
    state.counters["allocations/record"] =
        static_cast<double>(allocations.count()) / static_cast<double>(records);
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

// The binary recording cut into its records' payloads.
std::vector<std::span<const std::uint8_t>> binary_payloads() {
  const std::string& bytes = recording_bytes(RecordingFormat::Binary);
  std::vector<std::span<const std::uint8_t>> payloads;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);  // little-endian, as this machine
    payloads.emplace_back(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at + 4, length);
    at += 4 + length;
  }
  return payloads;
}

// The replay's inner loop in steady state: the second half of the recording
// (nodes leaving and coming back, topics changing their endpoints) decoded
// with one decoder and applied to the graph the first half built, without
// keyframes. `allocations/record` is what it costs the heap.
void BM_DecodeAndApplySteadyState(benchmark::State& state, bool apply) {
  static const auto payloads = binary_payloads();
  const std::size_t half = payloads.size() / 2;
  std::uint64_t allocations_seen = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RecordDecoder decoder;
    GraphState graph;
    for (std::size_t i = 0; i < half; ++i) graph.apply(std::move(**decoder.decode(payloads[i])));
    bench::AllocationScope allocations;
    state.ResumeTiming();
    for (std::size_t i = half; i < payloads.size(); ++i) {
      EventRecord* record = *decoder.decode(payloads[i]);
      if (apply) graph.apply(std::move(*record));
      benchmark::DoNotOptimize(record);
    }
    state.PauseTiming();
    allocations_seen += allocations.count();
    benchmark::DoNotOptimize(graph.entry_count());
    state.ResumeTiming();
  }
  const auto records = static_cast<double>(payloads.size() - half);
  state.SetItemsProcessed(static_cast<std::int64_t>(records) * state.iterations());
  state.counters["allocations/record"] =
      static_cast<double>(allocations_seen) / records / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_DecodeAndApplySteadyState, decode_only, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DecodeAndApplySteadyState, decode_and_apply, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One keyframe of the recording's final graph (3,000 entries): kept (encoded), and brought back.
const GraphState& final_graph() {
  static const GraphState graph = [] {
    Recording recording;
    recording.append(std::string(recording_bytes(RecordingFormat::Binary)));
    recording.finish();
    return recording.head();
  }();
  return graph;
}

void BM_KeepKeyframe(benchmark::State& state) {
  const GraphState& graph = final_graph();
  StateEncoder encoder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string kept = encoder.encode(graph);
    bytes = kept.size();
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["KiB"] = static_cast<double>(bytes) / 1024;
  state.SetItemsProcessed(static_cast<std::int64_t>(graph.entry_count()) * state.iterations());
}
BENCHMARK(BM_KeepKeyframe)->Unit(benchmark::kMillisecond);

void BM_RestoreKeyframe(benchmark::State& state) {
  const GraphState& graph = final_graph();
  const std::string kept = StateEncoder().encode(graph);
  for (auto _ : state) {
    GraphState restored = decode_state(kept);
    benchmark::DoNotOptimize(restored.entry_count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(graph.entry_count()) * state.iterations());
}
BENCHMARK(BM_RestoreKeyframe)->Unit(benchmark::kMillisecond);

// The graph at a random cycle: the nearest keyframe decoded, the records after it decoded again.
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
