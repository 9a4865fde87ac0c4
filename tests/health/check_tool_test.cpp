// vellumor-check as its users run it, on a small recording in both formats: the exit statuses, the
// table at a moment, the events, and what it says of bad flags, unreadable files, garbled records and
// a record cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "encode/binary_encoder.hpp"
#include "encode/json.hpp"
#include "replay/replay_streams.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/qos_profiles.hpp"

namespace vellumor {
namespace {

using testing_support::Finished;

constexpr std::uint64_t kT0 =
    1'797'330'000'000;  // 2026-12-15T10:20:00Z; the recording counts seconds from it
constexpr std::uint64_t at(int seconds) { return kT0 + static_cast<std::uint64_t>(seconds) * 1000; }

EndpointInfo endpoint(const char* node, QosReliability reliability) {
  return {node, "/", "std_msgs/msg/String", testing_support::keep_last_qos(reliability)};
}

NodeAdded node(const char* name) {
  NodeAdded added{name, "/", {}};
  added.properties.enclave = "/";
  return added;
}

TopicAdded chatter(QosReliability publisher, QosReliability subscription) {
  TopicAdded topic{"/chatter", {}};
  topic.properties.types = {"std_msgs/msg/String"};
  topic.properties.publishers = {endpoint("talker", publisher)};
  topic.properties.subscribers = {endpoint("listener", subscription)};
  return topic;
}

// At 0 s a best-effort talker and a reliable listener (an error from 5 s, the default grace); at 6 s
// a caller of a service nobody serves (a warning from 11 s); at 8 s the listener turns best effort
// (the error ends); at 12 s another node, which carries the time past 11 s.
std::vector<EventRecord> recording() {
  NodeAdded caller = node("caller");
  caller.properties.clients.insert_or_assign("/add", "example_interfaces/srv/AddTwoInts");
  return {
      {at(0), node("talker")},
      {at(0), node("listener")},
      {at(0), chatter(QosReliability::BestEffort, QosReliability::Reliable)},
      {at(6), caller},
      {at(8), chatter(QosReliability::BestEffort, QosReliability::BestEffort)},
      {at(12), node("bystander")},
  };
}

std::string json_stream(const std::vector<EventRecord>& records) {
  std::string stream;
  for (const EventRecord& record : records) {
    encode_json(record, stream);
    stream += '\n';
  }
  return stream;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CheckTool : public ::testing::Test {
 protected:
  // vellumor-check with `arguments` (words apart by spaces) on `stream`.
  Finished run(const std::string& stream, const std::string& arguments) const {
    return run_on(dir_.write("in", stream), arguments);
  }
  static Finished run_on(const std::string& path, const std::string& arguments) {
    testing_support::Launch launch;
    launch.argv = {testing_support::built("tools/vellumor-check/vellumor-check")};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) launch.argv.push_back(word);
    if (!path.empty()) launch.argv.push_back(path);
    return testing_support::run_to_end(launch);
  }

  testing_support::TempDir dir_;
  const std::string json_ = json_stream(recording());
  const std::string binary_ = testing::binary_stream(recording());
};

TEST_F(CheckTool, ExitStatusSaysWhetherAnErrorOrAWarningStands) {
  for (const std::string* stream : {&json_, &binary_}) {
    // At the end only the warning stands.
    const Finished end = run(*stream, "");
    EXPECT_EQ(end.exit.code, 0) << end.err;
    EXPECT_TRUE(end.err.empty()) << end.err;
    EXPECT_TRUE(has(end.out,
                    "warning   no_server         2026-12-15T10:20:11.000Z  /caller calls the service /add, "
                    "which no node serves."))
        << end.out;
    EXPECT_TRUE(has(end.out, "1 problem at 2026-12-15T10:20:12.000Z: 0 errors, 1 warning, 0 info."))
        << end.out;
    EXPECT_EQ(run(*stream, "--fail-on warning").exit.code, 1);
    EXPECT_EQ(run(*stream, "--fail-on warning --ignore /ad*").exit.code, 0);

    // At 7 s the error stands.
    const Finished error = run(*stream, "--at " + std::to_string(at(7)));
    EXPECT_EQ(error.exit.code, 1) << error.err;
    EXPECT_TRUE(has(error.out,
                    "error     qos_incompatible  2026-12-15T10:20:05.000Z  /listener receives nothing on "
                    "/chatter: its publisher cannot match its QoS: /talker (reliability best effort"))
        << error.out;
    // Before the grace has run out nothing does; an ISO moment is the same moment.
    const Finished early = run(*stream, "--at 2026-12-15T10:20:04.999Z");
    EXPECT_EQ(early.exit.code, 0);
    EXPECT_EQ(early.out, "No problem at 2026-12-15T10:20:04.999Z.\n");
    EXPECT_EQ(run(*stream, "--at 2026-12-15T10:20:05Z").exit.code, 1);
    // A longer grace: the fault was mended before it ran out.
    EXPECT_EQ(run(*stream, "--grace 9 --at " + std::to_string(at(7))).exit.code, 0);
  }
}

TEST_F(CheckTool, EventsPairEachBeginningWithItsEnd) {
  for (const std::string* stream : {&json_, &binary_}) {
    const Finished events = run(*stream, "--events");
    EXPECT_EQ(events.exit.code, 0) << events.err;
    std::istringstream lines(events.out);
    std::vector<std::string> heads;
    for (std::string line; std::getline(lines, line);)
      heads.push_back(line.substr(0, line.find(",\"detail\"")));
    EXPECT_EQ(heads, (std::vector<std::string>{
                         "{\"ts\":" + std::to_string(at(5)) +
                             ",\"event\":\"begin\",\"code\":\"qos_incompatible\",\"severity\":\"error\","
                             "\"subject\":\"/chatter -> /listener\"",
                         "{\"ts\":" + std::to_string(at(8)) +
                             ",\"event\":\"end\",\"code\":\"qos_incompatible\",\"severity\":\"error\","
                             "\"subject\":\"/chatter -> /listener\",\"began\":" +
                             std::to_string(at(5)),
                         "{\"ts\":" + std::to_string(at(11)) +
                             ",\"event\":\"begin\",\"code\":\"no_server\",\"severity\":\"warning\","
                             "\"subject\":\"/add\"",
                     }));
  }
}

TEST_F(CheckTool, ARecordCutShortIsAWarningAndWhatCameBeforeCounts) {
  // Cut inside the record of 8 s that mends the fault: time reaches 6 s, where the error stands.
  std::size_t line = 0;
  for (int n = 0; n < 4; ++n) line = json_.find('\n', line) + 1;
  std::size_t frame = 0;
  for (int n = 0; n < 4; ++n) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= std::uint32_t{static_cast<unsigned char>(binary_[frame + i])} << (8 * i);
    frame += 4 + length;
  }
  for (const std::string& cut : {json_.substr(0, line + 30), binary_.substr(0, frame + 9)}) {
    const Finished checked = run(cut, "");
    EXPECT_EQ(checked.exit.code, 1) << checked.err;
    EXPECT_TRUE(has(checked.out, "error     qos_incompatible")) << checked.out;
    EXPECT_TRUE(has(checked.err, "; checked up to the record before it\n")) << checked.err;
    EXPECT_EQ(std::count(checked.err.begin(), checked.err.end(), '\n'), 1) << checked.err;
  }
}

TEST_F(CheckTool, UsageErrorsUnreadableFilesAndGarbledRecordsAreStatusTwo) {
  std::string garbled = json_;
  garbled.insert(json_.find('\n') + 1, "{\"ts\":12,\"type\":\"node_added\",\"name\":\n");
  const struct {
    const char* what;
    std::string path;
    std::string arguments;
  } cases[] = {
      {"unknown flag", dir_.write("in", json_), "--bogus"},
      {"bad grace", dir_.write("in", json_), "--grace soon"},
      {"bad severity", dir_.write("in", json_), "--fail-on info"},
      {"bad moment", dir_.write("in", json_), "--at yesterday"},
      {"moment before the stream", dir_.write("in", json_), "--at " + std::to_string(at(0) - 1)},
      {"missing file", dir_ / "nothing-here", ""},
      {"a folder", dir_.path().string(), ""},
      {"garbled record", dir_.write("garbled", garbled), ""},
      {"empty stream", dir_.write("empty", ""), ""},
  };
  for (const auto& c : cases) {
    const Finished checked = run_on(c.path, c.arguments);
    EXPECT_EQ(checked.exit.code, 2) << c.what << ": " << checked.out << checked.err;
    EXPECT_TRUE(checked.out.empty()) << c.what << ": " << checked.out;
    EXPECT_TRUE(has(checked.err, "vellumor-check: ")) << c.what << ": " << checked.err;
  }
}

}  // namespace
}  // namespace vellumor
