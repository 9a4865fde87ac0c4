// The binary encoder on a realistic mix of records, beside the JSON encoder on
// the same records: speed, size, and proof that a warm encoder allocates nothing.

#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "encode/binary_encoder.hpp"
#include "encode/json.hpp"
#include "record_mix.hpp"

namespace vellumor {
namespace {

void BM_EncodeBinary(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  BinaryEncoder encoder;
  for (const EventRecord& record : records) (void)encoder.encode_binary(record);  // warm up
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const EventRecord& record : records) {
      const auto encoded = encoder.encode_binary(record);
      benchmark::DoNotOptimize(encoded.data());
      bytes += encoded.size();
    }
  }
  const auto count = static_cast<double>(state.iterations() * records.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / count;
  state.counters["allocs_per_record"] = static_cast<double>(allocations.count()) / count;
}
BENCHMARK(BM_EncodeBinary);

// The JSON line of the same records, into a buffer kept from record to record.
void BM_EncodeJson(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  std::string line;
  for (const EventRecord& record : records) encode_json(record, line);  // warm up
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const EventRecord& record : records) {
      line.clear();
      encode_json(record, line);
      benchmark::DoNotOptimize(line.data());
      bytes += line.size();
    }
  }
  const auto count = static_cast<double>(state.iterations() * records.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / count;
  state.counters["allocs_per_record"] = static_cast<double>(allocations.count()) / count;
}
BENCHMARK(BM_EncodeJson);

}  // namespace
}  // namespace vellumor
