// Graphs that peers could shape to hurt the agent, played by the scripted
// backend: huge strings, bytes that are no text, huge lists, churn, repeats,
// QoS numbers at every extreme. In both output formats the agent keeps running
// cycle after cycle, and every record it writes is well-formed: each JSON line
// parses with a real JSON parser, and the binary stream reads back with
// vellumor-decode.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/decode_record.hpp"
#include "encode/json.hpp"
#include "support/child_process.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor::hostile {
namespace {

using nlohmann::json;
using testing_support::built;
using testing_support::ChildProcess;
using testing_support::scripted_agent;
using testing_support::TempDir;

// Cycles the agent must live through after writing the hostile graph.
constexpr int kCycles = 4;

json hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return {{"hex", text}};
}

// Every control byte but NUL (which ends a C string), DEL, and ill-formed
// UTF-8: a stray continuation byte, an overlong slash, a surrogate, a cut
// sequence, a code point above U+10FFFF.
std::string hostile_bytes() {
  std::string bytes;
  for (int c = 1; c < 0x20; ++c) bytes += static_cast<char>(c);
  bytes += "\x7f|\xff|\xc0\xaf|\xed\xa0\x80|\xe2\x82|\xf4\x90\x80\x80|\x80";
  return bytes;
}

json endpoint(const json& node, const json& type, const json& qos = json::object()) {
  return {{"node", node}, {"namespace", "/"}, {"type", type}, {"qos", qos}};
}

// Every string field of a graph holds `text`: node properties, topic, types,
// endpoints and services. Node names and namespaces stay valid: the client
// library refuses others in its by-node queries (see the row below).
json every_string_field(const json& text) {
  json pair = json::array({text, json::array({text})});
  json node = {{"name", "hostile"},
               {"enclave", text},
               {"publishers", json::array({pair})},
               {"subscribers", json::array({pair})},
               {"clients", json::array({pair})},
               {"services", json::array({pair})}};
  json topic = {{"name", text},
                {"types", json::array({text, text})},
                {"publishers", json::array({endpoint(text, text)})},
                {"subscriptions", json::array({{{"node", text}, {"namespace", text}, {"type", text}}})}};
  return {
      {"nodes", json::array({node})}, {"topics", json::array({topic})}, {"services", json::array({pair})}};
}

json many_endpoints(std::size_t count) {
  json publishers = json::array();
  for (std::size_t i = 0; i < count; ++i) publishers.push_back(endpoint("n" + std::to_string(i), "T"));
  return {{"topics", json::array({{{"name", "/crowded"}, {"publishers", publishers}}})}};
}

json many_topics(std::size_t count) {
  json topics = json::array();
  for (std::size_t i = 0; i < count; ++i)
    topics.push_back({{"name", "/t" + std::to_string(i)}, {"types", {"T"}}});
  return {{"topics", topics}};
}

json node_listed(std::size_t times) {
  json nodes = json::array();
  for (std::size_t i = 0; i < times; ++i) {
    nodes.push_back({{"name", "twin"}, {"publishers", json::array({json::array({"/x", {"T"}})})}});
  }
  return {{"nodes", nodes}};
}

json qos_extremes() {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
  json publishers = json::array();
  for (std::int64_t policy :
       {std::int64_t{kMin}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2},
        std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6}, std::int64_t{kMax}}) {
    publishers.push_back(endpoint(
        "q" + std::to_string(policy), "T",
        {{"history", policy}, {"reliability", policy}, {"durability", policy}, {"liveliness", policy}}));
  }
  for (const json& time : {json::array({0, 0}), json::array({kU64, 999999999}), json("infinite")}) {
    for (std::uint64_t depth : {std::uint64_t{0}, kU64}) {
      publishers.push_back(
          endpoint("d", "T", {{"depth", depth}, {"deadline", time}, {"lifespan", time}, {"lease", time}}));
    }
  }
  return {{"topics", json::array({{{"name", "/qos"}, {"publishers", publishers}}})}};
}

// Two states played in a loop, told apart by a marker node, so that every
// cycle writes at least the marker's two records.
json alternating(json a, json b) {
  if (!a.contains("nodes")) a["nodes"] = json::array();
  if (!b.contains("nodes")) b["nodes"] = json::array();
  a["nodes"].push_back("/marker/tick_a");
  b["nodes"].push_back("/marker/tick_b");
  return {{"loop", true}, {"states", json::array({a, b})}};
}

// The same graph in every cycle: after the first, only the marker changes.
json steady(const json& graph) { return alternating(graph, graph); }

struct HostileCase {
  std::string name;
  json (*script)();
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

// What the run saw: records, marker cycles, and the binary stream if any.
struct Seen {
  std::size_t records = 0;
  int cycles = 0;
  std::string stream;
};

bool is_marker_added(const json& record) {
  return record.value("type", "") == "node_added" && record.value("namespace", "") == "/marker";
}

void check_json_record(const std::string& line, Seen& seen) {
  json record = json::parse(line, nullptr, false);
  ASSERT_FALSE(record.is_discarded()) << "not JSON: " << line.substr(0, 200);
  ASSERT_TRUE(record.is_object());
  ASSERT_TRUE(record["ts"].is_number_unsigned());
  ASSERT_TRUE(record["type"].is_string());
  ++seen.records;
  if (is_marker_added(record)) ++seen.cycles;
}

void check_binary_record(const std::vector<std::uint8_t>& frame, Seen& seen) {
  auto record = decode_record(std::span(frame).subspan(4));
  ASSERT_TRUE(record.has_value()) << record.error().message;
  ++seen.records;
  seen.stream.append(frame.begin(), frame.end());
  if (const auto* added = std::get_if<NodeAdded>(&record->event); added && added->namespace_ == "/marker") {
    ++seen.cycles;
  }
}

// Runs the agent on the graph until it has lived through kCycles cycles after
// the first, then ends it with SIGTERM.
Seen run_agent(const json& script_json, const std::string& format) {
  const TempDir dir;
  const std::string script = dir.write("script.json", script_json.dump());
  Seen seen;
  {
    ChildProcess agent(scripted_agent(script, {"-i", "0", "-f", format}));
    while (seen.cycles <= kCycles && !::testing::Test::HasFatalFailure()) {
      if (format == "json") {
        auto line = agent.read_line();
        if (!line) break;
        check_json_record(*line, seen);
      } else {
        auto frame = agent.read_frame();
        if (!frame) break;
        check_binary_record(*frame, seen);
      }
    }
    EXPECT_GT(seen.cycles, kCycles) << agent.error_text().substr(0, 2000);
    EXPECT_TRUE(agent.running()) << agent.error_text().substr(0, 2000);
    agent.send(SIGTERM);
    EXPECT_EQ(agent.wait(), testing_support::killed_by(SIGTERM));
  }
  return seen;
}

// vellumor-decode reads the whole stream back: exit 0 and one JSON line per record.
void check_with_decode_tool(const Seen& seen) {
  const TempDir dir;
  testing_support::Launch decode;
  decode.argv = {built("tools/vellumor-decode/vellumor-decode")};
  decode.stdin_file = dir.write("stream", seen.stream);
  const auto decoded = testing_support::run_to_end(decode);
  ASSERT_EQ(decoded.exit, testing_support::exited(0)) << decoded.err;
  const std::string& text = decoded.out;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_FALSE(json::parse(text.substr(start, end - start), nullptr, false).is_discarded());
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, seen.records);
}

class HostileGraph : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileGraph, JsonLinesStayJsonAndTheAgentRunsOn) {
  Seen seen = run_agent(GetParam().script(), "json");
  RecordProperty("records", static_cast<int>(seen.records));
  std::printf("%s json: %zu records checked\n", GetParam().name.c_str(), seen.records);
}

TEST_P(HostileGraph, BinaryRecordsDecodeAndTheAgentRunsOn) {
  Seen seen = run_agent(GetParam().script(), "bitcode");
  check_with_decode_tool(seen);
  std::printf("%s bitcode: %zu records checked\n", GetParam().name.c_str(), seen.records);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileGraph,
    ::testing::Values(HostileCase{"strings_of_70000_bytes",
                                  [] { return steady(every_string_field(std::string(70000, 'n'))); }},
                      HostileCase{"control_bytes_and_invalid_utf8",
                                  [] { return steady(every_string_field(hex(hostile_bytes()))); }},
                      HostileCase{"endpoints_100000_on_one_topic",
                                  [] { return steady(many_endpoints(100000)); }},
                      HostileCase{"topics_10000_appearing_and_vanishing",
                                  [] { return alternating(many_topics(10000), json::object()); }},
                      HostileCase{"node_listed_1000_times", [] { return steady(node_listed(1000)); }},
                      HostileCase{"qos_at_every_extreme", [] { return steady(qos_extremes()); }}),
    [](const auto& row) { return row.param.name; });

// The next record as its JSON line, in either format (a binary record is
// decoded, and one that does not decode fails the test); nothing at the end.
std::optional<std::string> next_line(ChildProcess& agent, const std::string& format) {
  if (format == "json") return agent.read_line();
  auto frame = agent.read_frame();
  if (!frame) return std::nullopt;
  auto record = decode_record(std::span(*frame).subspan(4));
  if (!record) {
    ADD_FAILURE() << "binary record does not decode: " << record.error().message;
    return std::nullopt;
  }
  std::string line;
  encode_json(*record, line);
  return line;
}

bool adds_marker(const std::string& line) {
  return line.find(R"("type":"node_added","name":"tick_)") != std::string::npos;
}

// Under AddressSanitizer freed memory waits in a quarantine; keep it small so RSS shows what is live.
std::string small_asan_quarantine() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
}

class HostileGraphMemory : public ::testing::TestWithParam<std::string> {};

// Topics with endpoints that appear and vanish every cycle, for hundreds of
// cycles: whatever the agent keeps between cycles must not grow.
TEST_P(HostileGraphMemory, StaysBoundedOverHundredsOfCycles) {
  json graph = many_topics(1000);
  for (json& topic : graph["topics"]) {
    topic["publishers"] = {endpoint("p", "T"), endpoint("q", "T")};
    topic["subscriptions"] = {endpoint("s", "T")};
  }
  const TempDir dir;
  const std::string script = dir.write("script.json", alternating(graph, json::object()).dump());
  ChildProcess agent(scripted_agent(script, {"-i", "0", "-f", GetParam()}, {small_asan_quarantine()}));
  constexpr int kEarly = 50;
  constexpr int kLate = 300;
  long rss_early = 0;
  int cycles = 0;
  std::size_t records = 0;
  while (cycles < kLate) {
    auto line = next_line(agent, GetParam());
    ASSERT_TRUE(line.has_value()) << agent.error_text();
    ++records;
    // Every record is one line; a sample of them is parsed in full.
    if (records % 97 == 0) {
      ASSERT_FALSE(json::parse(*line, nullptr, false).is_discarded()) << *line;
    }
    if (adds_marker(*line)) {
      ++cycles;
      if (cycles == kEarly) rss_early = agent.memory_kib();
    }
  }
  const long rss_late = agent.memory_kib();
  const long peak = agent.memory_kib("VmHWM");
  std::printf(
      "memory %s: %zu records over %d cycles; RSS %ld KiB at cycle %d, %ld KiB at cycle %d, peak %ld KiB\n",
      GetParam().c_str(), records, cycles, rss_early, kEarly, rss_late, kLate, peak);
  EXPECT_LT(rss_late - rss_early, 16 * 1024) << "RSS grew from " << rss_early << " to " << rss_late << " KiB";
  EXPECT_TRUE(agent.running());
}

// One record of 40 MiB (a node's enclave), then small ones: what the writer and
// the encoder grew for it is given back. 40 MiB is past the size from which the
// C library returns freed blocks to the system at once, so RSS shows what the
// agent keeps. The cycles are 200 ms apart, so that RSS is read between them.
TEST_P(HostileGraphMemory, OneHugeRecordIsGivenBack) {
  constexpr std::size_t kHuge = std::size_t{40} << 20;
  constexpr int kStates = 8;
  constexpr int kHugeState = 2;
  json states = json::array();
  for (int i = 0; i < kStates; ++i) {
    json state = {{"nodes", json::array({"/marker/tick_" + std::to_string(i)})}};
    if (i == kHugeState) state["nodes"].push_back({{"name", "huge"}, {"enclave", std::string(kHuge, 'e')}});
    states.push_back(state);
  }
  const TempDir dir;
  const std::string script = dir.write("script.json", json{{"states", states}}.dump());
  ChildProcess agent(scripted_agent(script, {"-i", "200", "-f", GetParam()}, {small_asan_quarantine()}));
  long rss_before = 0;
  std::size_t largest = 0;
  for (int markers = 0; markers < kStates;) {
    auto line = next_line(agent, GetParam());
    ASSERT_TRUE(line.has_value()) << agent.error_text();
    largest = std::max(largest, line->size());
    if (!adds_marker(*line)) continue;
    if (++markers == kHugeState) rss_before = agent.memory_kib();
  }
  const long rss_after = agent.memory_kib();
  std::printf("huge record %s: %zu-byte line; RSS %ld KiB before, %ld KiB after, peak %ld KiB\n",
              GetParam().c_str(), largest, rss_before, rss_after, agent.memory_kib("VmHWM"));
  EXPECT_GT(largest, kHuge);
  EXPECT_LT(rss_after - rss_before, 16 * 1024)
      << "RSS grew from " << rss_before << " to " << rss_after << " KiB";
  EXPECT_TRUE(agent.running());
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileGraphMemory, ::testing::Values("json", "bitcode"),
                         [](const auto& row) { return row.param; });

}  // namespace
}  // namespace vellumor::hostile
