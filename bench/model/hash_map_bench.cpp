// The model's insertion-ordered HashMap against tsl::ordered_map (Debian's libtsl-ordered-map-dev,
// the same design: entries in insertion order, an open-addressing index of 32-bit positions), on
// what the agent does with its maps: build one from a query's answer, look every key of one sample
// up in the next (the diff), walk it in order (the encoders). Sizes: a node's map of a few
// endpoints, the topics of a graph, a large graph's topics.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tsl/ordered_map.h>

#include <string>
#include <string_view>
#include <vector>

#include "alloc_counter.hpp"
#include "model/hash_map.hpp"

namespace vellumor {
namespace {

// glibc gives freed memory back to the system when the top of the heap is free past 128 KiB, and
// then faults it in again: whether a map's blocks end up there depends on the order of its frees,
// not on its design, and it swung the 1,000-entry build by a factor of three. Off, for a fair race.
const bool kNoTrim = mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1;

// tsl's lookup by string_view without building a std::string, as HashMap's does.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
struct TransparentEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

using Ours = HashMap<std::string, std::string>;
using Tsl = tsl::ordered_map<std::string, std::string, TransparentHash, TransparentEqual,
                             std::allocator<std::pair<std::string, std::string>>,
                             std::vector<std::pair<std::string, std::string>>>;

std::vector<std::string> topic_names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i)
    names.push_back("/robot_" + std::to_string(i % 97) + "/sensors/camera_" + std::to_string(i) +
                    "/image_raw");
  return names;
}

void insert(Ours& map, const std::string& key) { map.insert_or_assign(key, "sensor_msgs/msg/Image"); }
void insert(Tsl& map, const std::string& key) { map.insert_or_assign(key, "sensor_msgs/msg/Image"); }
const std::string* lookup(const Ours& map, std::string_view key) { return map.find(key); }
const std::string* lookup(const Tsl& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
std::size_t walk(const Ours& map) {
  std::size_t bytes = 0;
  for (const auto& entry : map) bytes += entry.key.size() + entry.value.size();
  return bytes;
}
std::size_t walk(const Tsl& map) {
  std::size_t bytes = 0;
  for (const auto& [key, value] : map) bytes += key.size() + value.size();
  return bytes;
}

template <class Map>
Map build(const std::vector<std::string>& keys) {
  Map map;
  map.reserve(keys.size());
  for (const std::string& key : keys) insert(map, key);
  return map;
}

template <class Map>
void BM_Build(benchmark::State& state) {
  const auto keys = topic_names(static_cast<std::size_t>(state.range(0)));
  bench::AllocationScope allocations;
  for (auto _ : state) {
    Map map = build<Map>(keys);
    benchmark::DoNotOptimize(&map);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
  state.counters["allocs_per_map"] =
      static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
}

template <class Map>
void BM_LookUpEveryKey(benchmark::State& state) {
  const auto keys = topic_names(static_cast<std::size_t>(state.range(0)));
  const Map map = build<Map>(keys);
  std::vector<std::string_view> views(keys.begin(), keys.end());
  views.push_back("/not/in/the/map");
  bench::AllocationScope allocations;
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::string_view key : views) found += lookup(map, key) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * views.size()));
  state.counters["allocs"] = static_cast<double>(allocations.count());
}

template <class Map>
void BM_Walk(benchmark::State& state) {
  const Map map = build<Map>(topic_names(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(walk(map));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * map.size()));
}

#define VELLUMOR_MAP_BENCH(name)                                 \
  BENCHMARK_TEMPLATE(name, Ours)->Arg(8)->Arg(1000)->Arg(10000); \
  BENCHMARK_TEMPLATE(name, Tsl)->Arg(8)->Arg(1000)->Arg(10000);
VELLUMOR_MAP_BENCH(BM_Build)
VELLUMOR_MAP_BENCH(BM_LookUpEveryKey)
VELLUMOR_MAP_BENCH(BM_Walk)
#undef VELLUMOR_MAP_BENCH

}  // namespace
}  // namespace vellumor
