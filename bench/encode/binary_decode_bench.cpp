// decode_record on the realistic mix, as the decode tool meets it.

#include <benchmark/benchmark.h>

#include "decode/decode_record.hpp"
#include "encode/binary_encoder.hpp"
#include "record_mix.hpp"

namespace vellumor {
namespace {

// All encoding happens before the timed loop, so only decoding is measured.
void BM_DecodeRecord(benchmark::State& state) {
  BinaryEncoder encoder;
  std::vector<std::vector<std::uint8_t>> payloads;
  std::uint64_t bytes_per_round = 0;
  for (const EventRecord& record : bench::record_mix()) {
    const auto bytes = encoder.encode_binary(record);
    // Each payload gets a vector of its own, because the loop below needs all of them long after
    // the encoder has gone on to other records.
    payloads.emplace_back(bytes.begin(), bytes.end());
    bytes_per_round += bytes.size();
  }
  for (auto _ : state) {
    for (const auto& payload : payloads) {
      auto record = decode_record(payload);
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
  // Every round decodes the same payloads, so the total is a product and the loop needs no
  // counter.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_round));
}
BENCHMARK(BM_DecodeRecord);

}  // namespace
}  // namespace vellumor
