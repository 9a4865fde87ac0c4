// write_decimal (src/encode/decimal.hpp) against std::to_chars on the numbers a record holds:
// millisecond timestamps, nanoseconds, seconds (infinite ones included), depths.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "encode/decimal.hpp"

namespace vellumor {
namespace {

// The fixed seed gives both benchmarks the same 4096 numbers in the same order, so their figures
// can be compared. The four kinds alternate, which makes the digit count change from one value to
// the next.
std::vector<std::uint64_t> record_numbers() {
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> numbers;
  for (int i = 0; i < 1024; ++i) {
    numbers.push_back(1'718'000'000'000 + random() % 100'000'000);  // ts
    numbers.push_back(random() % 1'000'000'000);                    // nanos
    // Ten digits every third time, otherwise one or two.
    numbers.push_back(i % 3 == 0 ? 9'223'372'036 : random() % 20);  // secs, infinite or short
    numbers.push_back(i % 2 == 0 ? 10 : 1000);                      // depth
  }
  return numbers;
}

void check_same_digits(const std::vector<std::uint64_t>& numbers) {
  for (std::uint64_t value : numbers) {
    // Twenty characters hold the longest 64-bit value, 18446744073709551615. The text has no
    // terminator, so its length comes from the returned end pointer.
    char ours[20];
    char theirs[20];
    const char* our_end = write_decimal(ours, value);
    const char* their_end = std::to_chars(theirs, theirs + sizeof theirs, value).ptr;
    // The lengths are compared first, so memcmp reads only characters that both sides have
    // written.
    if (our_end - ours != their_end - theirs ||
        std::memcmp(ours, theirs, static_cast<std::size_t>(our_end - ours)) != 0)
      std::abort();
  }
}

void BM_WriteDecimal(benchmark::State& state) {
  const auto numbers = record_numbers();
  // Checked once, outside the timed loop: a fast writer with wrong digits aborts the run instead
  // of reporting a time.
  check_same_digits(numbers);
  char buffer[20];
  for (auto _ : state) {
    for (std::uint64_t value : numbers) benchmark::DoNotOptimize(write_decimal(buffer, value));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}
BENCHMARK(BM_WriteDecimal);

// The baseline, with the same numbers and the same buffer size.
void BM_ToChars(benchmark::State& state) {
  const auto numbers = record_numbers();
  char buffer[20];
  for (auto _ : state) {
    for (std::uint64_t value : numbers)
      benchmark::DoNotOptimize(std::to_chars(buffer, buffer + 20, value).ptr);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}
BENCHMARK(BM_ToChars);

}  // namespace
}  // namespace vellumor
