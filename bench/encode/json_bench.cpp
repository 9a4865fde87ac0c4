// encode_json on the realistic record mix, side by side with the same records
// written by RapidJSON's Writer and by nlohmann::json::dump. Each writer's text
// is checked against encode_json's before timing.

#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "encode/json.hpp"
#include "model/qos_spelling.hpp"
#include "record_mix.hpp"
#include "support/json_reference.hpp"

namespace vellumor {
namespace {

// ---- RapidJSON ----
using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// A string_view need not end in a null character, so the length is passed along and the writer
// does not search for the end.
void rapid_text(RapidWriter& w, std::string_view s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void rapid_string(RapidWriter& w, const std::string& s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Entries come out in the map's own iteration order. The texts are compared byte by byte, so this
// order has to be the one encode_json writes.
void rapid_map(RapidWriter& w, const NameTypeMap& map) {
  w.StartObject();
  for (const auto& entry : map) {
    w.Key(entry.key.data(), static_cast<rapidjson::SizeType>(entry.key.size()));
    rapid_string(w, entry.value);
  }
  w.EndObject();
}

void rapid_list(RapidWriter& w, const std::vector<std::string>& list) {
  w.StartArray();
  for (const std::string& s : list) rapid_string(w, s);
  w.EndArray();
}

// Takes a C string key, unlike the helpers above, because its callers pass literals. The duration
// is a nested object, seconds before nanoseconds.
void rapid_duration(RapidWriter& w, const char* key, const Duration& d) {
  w.Key(key);
  w.StartObject();
  w.Key("secs");
  w.Uint64(d.secs);
  w.Key("nanos");
  w.Uint(d.nanos);
  w.EndObject();
}

// An empty list still writes its brackets. The order of the keys is part of the expected text:
// moving one here makes check_same_text abort, even though the JSON would mean the same.
void rapid_endpoints(RapidWriter& w, const std::vector<EndpointInfo>& endpoints) {
  w.StartArray();
  for (const EndpointInfo& e : endpoints) {
    w.StartObject();
    w.Key("node_name");
    rapid_string(w, e.node_name);
    w.Key("node_namespace");
    rapid_string(w, e.node_namespace);
    w.Key("topic_type");
    rapid_string(w, e.topic_type);
    w.Key("qos_profile");
    const QosProfile& q = e.qos_profile;
    w.StartObject();
    w.Key("history");
    // The enum names come from the spelling functions of the model rather than from literals here.
    rapid_text(w, spelling(q.history));
    w.Key("depth");
    w.Uint64(q.depth);
    w.Key("reliability");
    rapid_text(w, spelling(q.reliability));
    w.Key("durability");
    rapid_text(w, spelling(q.durability));
    rapid_duration(w, "deadline", q.deadline);
    rapid_duration(w, "lifespan", q.lifespan);
    w.Key("liveliness");
    rapid_text(w, spelling(q.liveliness));
    rapid_duration(w, "liveliness_lease_duration", q.liveliness_lease_duration);
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
}

// Writes one complete object: `ts` and `type` for every record, then the fields of the one event
// the variant holds. A new kind of event needs its own branch, or it would be written with those
// two fields alone and the comparison in check_same_text would fail once the mix contained it.
void rapid_record(RapidWriter& w, const EventRecord& record) {
  w.StartObject();
  w.Key("ts");
  w.Uint64(record.ts);
  w.Key("type");
  std::string_view type = json_type(record.event);
  w.String(type.data(), static_cast<rapidjson::SizeType>(type.size()));
  if (const auto* e = std::get_if<NodeAdded>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
    w.Key("namespace");
    rapid_string(w, e->namespace_);
    w.Key("properties");
    w.StartObject();
    w.Key("enclave");
    rapid_string(w, e->properties.enclave);
    w.Key("publishers");
    rapid_map(w, e->properties.publishers);
    w.Key("subscribers");
    rapid_map(w, e->properties.subscribers);
    w.Key("clients");
    rapid_map(w, e->properties.clients);
    w.Key("services");
    rapid_map(w, e->properties.services);
    w.EndObject();
  } else if (const auto* e = std::get_if<NodeRemoved>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
    w.Key("namespace");
    rapid_string(w, e->namespace_);
  } else if (const auto* e = std::get_if<TopicAdded>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
    w.Key("properties");
    w.StartObject();
    w.Key("types");
    rapid_list(w, e->properties.types);
    w.Key("publishers");
    rapid_endpoints(w, e->properties.publishers);
    w.Key("subscribers");
    rapid_endpoints(w, e->properties.subscribers);
    w.EndObject();
  } else if (const auto* e = std::get_if<TopicRemoved>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
  } else if (const auto* e = std::get_if<ServiceAdded>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
    w.Key("properties");
    w.StartObject();
    w.Key("types");
    rapid_list(w, e->properties.types);
    w.EndObject();
  } else if (const auto* e = std::get_if<ServiceRemoved>(&record.event)) {
    w.Key("name");
    rapid_string(w, e->name);
  }
  w.EndObject();
}

// ---- nlohmann: the reference the fuzz target holds encode_json against ----
using Json = nlohmann::ordered_json;
using testing_support::reference_json;

// The same text from every writer, or the benchmark is meaningless.
void check_same_text(const std::vector<EventRecord>& records) {
  // Each record gets a new string, buffer and writer, so nothing left over from one record can
  // hide or cause a difference in the next.
  for (const EventRecord& record : records) {
    std::string ours;
    encode_json(record, ours);
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    rapid_record(writer, record);
    std::string theirs = reference_json(record).dump();
    if (ours != buffer.GetString() || ours != theirs) {
      // All three texts are printed, one per line, so the odd one out shows before the abort.
      std::fprintf(stderr, "writers disagree:\n%s\n%s\n%s\n", ours.c_str(), buffer.GetString(),
                   theirs.c_str());
      std::abort();
    }
  }
}

// `records` is the number per iteration and `bytes` the total over all of them. With 6 records and
// 1000 iterations the count is 6000, and 3000 allocations would show as 0.5 per record.
void report(benchmark::State& state, std::size_t records, std::uint64_t bytes, std::uint64_t allocations) {
  const auto count = static_cast<double>(state.iterations() * records);
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["allocs_per_record"] = static_cast<double>(allocations) / count;
}

void BM_EncodeJson(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  // The only call that compares all three writers. The benchmarks below rely on it and do not
  // repeat it.
  check_same_text(records);
  std::string line;
  // Reserved before the allocation scope opens, so this first allocation is not counted. Any
  // growth beyond 128 characters happens inside the scope and is spread over all records.
  line.reserve(128);
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const EventRecord& record : records) {
      // Drops the last record's text but keeps the capacity, so the buffer is reused from record
      // to record.
      line.clear();
      encode_json(record, line);
      benchmark::DoNotOptimize(line.data());
      bytes += line.size();
    }
  }
  report(state, records.size(), bytes, allocations.count());
}
BENCHMARK(BM_EncodeJson);

void BM_RapidJsonWriter(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  // Buffer and writer live outside the loop, which lets RapidJSON reuse its memory just as
  // encode_json reuses its line.
  rapidjson::StringBuffer buffer;
  RapidWriter writer(buffer);
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const EventRecord& record : records) {
      buffer.Clear();
      // A Writer that has finished its root value needs a Reset before it can start another
      // document.
      writer.Reset(buffer);
      rapid_record(writer, record);
      benchmark::DoNotOptimize(buffer.GetString());
      bytes += buffer.GetSize();
    }
  }
  report(state, records.size(), bytes, allocations.count());
}
BENCHMARK(BM_RapidJsonWriter);

// dump() alone, on documents built beforehand: nlohmann's best case.
void BM_NlohmannDump(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  std::vector<Json> documents;
  // Built before the scope opens, so neither the time nor the allocations of building the
  // documents count.
  for (const EventRecord& record : records) documents.push_back(reference_json(record));
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const Json& document : documents) {
      // dump() returns a new string each time, so the allocation for the text belongs to what is
      // measured, unlike in the two benchmarks above that keep their buffers.
      std::string text = document.dump();
      benchmark::DoNotOptimize(text.data());
      bytes += text.size();
    }
  }
  report(state, records.size(), bytes, allocations.count());
}
BENCHMARK(BM_NlohmannDump);

// Building the document from the record as well, as a real caller must.
void BM_NlohmannBuildAndDump(benchmark::State& state) {
  const std::vector<EventRecord> records = bench::record_mix();
  std::uint64_t bytes = 0;
  bench::AllocationScope allocations;
  for (auto _ : state) {
    for (const EventRecord& record : records) {
      // The temporary document is also destroyed inside the timed loop, so its release is part of
      // the cost.
      std::string text = reference_json(record).dump();
      benchmark::DoNotOptimize(text.data());
      bytes += text.size();
    }
  }
  report(state, records.size(), bytes, allocations.count());
}
BENCHMARK(BM_NlohmannBuildAndDump);

// Strings that need escapes now and then, as odd names from the graph do.
void BM_EncodeJsonEscapes(benchmark::State& state) {
  // Five characters here need an escape: two quotes, a tab, a backslash and the control character
  // 1. The hex escape ends at the slash; a hex digit straight after it would be read as part of
  // it.
  std::string name = "/robot/sensors/\"front\"\tcamera\\image_raw\x01/compressed";
  const EventRecord record{1718000000123, TopicRemoved{name}};
  std::string line;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    line.clear();
    encode_json(record, line);
    benchmark::DoNotOptimize(line.data());
    bytes += line.size();
  }
  // One record per iteration. No AllocationScope is opened here, so allocs_per_record is zero by
  // this argument and not by measurement.
  report(state, 1, bytes, 0);
}
BENCHMARK(BM_EncodeJsonEscapes);

}  // namespace
}  // namespace vellumor
