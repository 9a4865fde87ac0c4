// The decode tool as its users run it: a stream in, JSON lines out, a clear
// message and status 1 at the first cut or corrupt record.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "encode/binary_encoder.hpp"
#include "encode/binary_hex.hpp"
#include "encode/binary_records.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor {
namespace {

using namespace testing;

using testing_support::Finished;

class DecodeTool : public ::testing::Test {
 protected:
  // Runs the tool on `stream`, given as a file argument or on standard input.
  Finished run(const std::vector<std::uint8_t>& stream, bool from_stdin = false) const {
    const std::string input =
        dir_.write("in.bin", {reinterpret_cast<const char*>(stream.data()), stream.size()});
    testing_support::Launch launch;
    launch.argv = {testing_support::built("tools/vellumor-decode/vellumor-decode")};
    if (from_stdin) {
      launch.stdin_file = input;
    } else {
      launch.argv.push_back(input);
    }
    return testing_support::run_to_end(launch);
  }

  testing_support::TempDir dir_;
};

std::vector<std::uint8_t> stream_of(const std::vector<EventRecord>& records) {
  BinaryEncoder encoder;
  std::vector<std::uint8_t> stream;
  for (const EventRecord& record : records) {
    const auto bytes = encoder.encode_binary(record);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

const std::vector<EventRecord> kRecords = {
    {kExampleTs, Ping{}},
    talker_node_added(),
    {kExampleTs, NodeRemoved{"talker", "/"}},
    chatter_topic_added(),
    {kExampleTs, TopicRemoved{"/chatter"}},
    list_parameters_added(),
    {kExampleTs, ServiceRemoved{"/talker/list_parameters"}},
};

const std::string kLines =
    R"({"ts":1718000000123,"type":"ping"}
{"ts":1718000000123,"type":"node_added","name":"talker","namespace":"/","properties":{"enclave":"/","publishers":{"/chatter":"std_msgs/msg/String"},"subscribers":{},"clients":{},"services":{}}}
{"ts":1718000000123,"type":"node_removed","name":"talker","namespace":"/"}
{"ts":1718000000123,"type":"topic_added","name":"/chatter","properties":{"types":["std_msgs/msg/String"],"publishers":[{"node_name":"talker","node_namespace":"/","topic_type":"std_msgs/msg/String","qos_profile":{"history":"KeepLast","depth":10,"reliability":"Reliable","durability":"Volatile","deadline":{"secs":0,"nanos":0},"lifespan":{"secs":0,"nanos":0},"liveliness":"Automatic","liveliness_lease_duration":{"secs":0,"nanos":0}}}],"subscribers":[]}}
{"ts":1718000000123,"type":"topic_removed","name":"/chatter"}
{"ts":1718000000123,"type":"service_added","name":"/talker/list_parameters","properties":{"types":["rcl_interfaces/srv/ListParameters"]}}
{"ts":1718000000123,"type":"service_removed","name":"/talker/list_parameters"}
)";

TEST_F(DecodeTool, PrintsTheJsonLineOfEveryRecord) {
  for (bool from_stdin : {false, true}) {
    const Finished result = run(stream_of(kRecords), from_stdin);
    EXPECT_EQ(result.exit.code, 0) << result.err;
    EXPECT_EQ(result.out, kLines);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(DecodeTool, AnEmptyStreamPrintsNothing) {
  const Finished result = run({});
  EXPECT_EQ(result.exit.code, 0);
  EXPECT_EQ(result.out, "");
}

// Ping (14 bytes), TopicRemoved (23), NodeRemoved (23): every cut prints the
// whole records before it and names the record it falls in.
TEST_F(DecodeTool, EveryCutOfASmallStreamIsReported) {
  const std::vector<EventRecord> records = {kRecords[0], kRecords[4], kRecords[2]};
  const auto stream = stream_of(records);
  const std::vector<std::size_t> boundaries = {0, 14, 37, 60};
  ASSERT_EQ(stream.size(), boundaries.back());
  std::istringstream all_lines(kLines);
  std::vector<std::string> lines(7);
  for (std::string& line : lines) std::getline(all_lines, line);
  const std::vector<std::string> expected_lines = {lines[0], lines[4], lines[2]};
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const Finished result = run({stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)});
    std::size_t whole = 0;
    while (whole + 1 < boundaries.size() && boundaries[whole + 1] <= cut) ++whole;
    std::string printed;
    for (std::size_t i = 0; i < whole; ++i) printed += expected_lines[i] + "\n";
    EXPECT_EQ(result.out, printed) << "cut at " << cut;
    if (cut == boundaries[whole]) {
      EXPECT_EQ(result.exit.code, 0) << "cut at " << cut;
      continue;
    }
    EXPECT_EQ(result.exit.code, 1) << "cut at " << cut;
    const std::string prefix = "vellumor-decode: record " + std::to_string(whole + 1) + " at byte offset ";
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  }
}

TEST_F(DecodeTool, ACorruptRecordIsNamedWithItsOffset) {
  auto stream = stream_of({kRecords[0], kRecords[4]});
  stream[14 + 4 + 9] = 0x07;  // the second record's kind byte
  const Finished result = run(stream);
  EXPECT_EQ(result.exit.code, 1);
  EXPECT_EQ(result.out, std::string(R"({"ts":1718000000123,"type":"ping"})") + "\n");
  EXPECT_EQ(result.err, "vellumor-decode: record 2 at byte offset 27: event kind: index 7 is not below 7\n");
}

TEST_F(DecodeTool, ALengthBeyondTheStreamIsReported) {
  auto stream = stream_of({kRecords[0]});
  const auto huge = hex("00 00 00 F0 06 00");
  stream.insert(stream.end(), huge.begin(), huge.end());
  const Finished result = run(stream);
  EXPECT_EQ(result.exit.code, 1);
  EXPECT_EQ(result.err,
            "vellumor-decode: record 2 at byte offset 20: the length says 4026531840 bytes but the stream "
            "ends after 2\n");
}

// Bytes of the stream reach neither the terminal raw (an escape sequence in a
// message) nor standard output as text that is not UTF-8.
TEST_F(DecodeTool, UntrustedBytesAreNeverPrintedRaw) {
  // A map whose two names are the same terminal title sequence: the encoder
  // writes two different names, then one byte is made equal.
  const std::string name = "\x1B]0;owned\x07";
  const std::string other = "\x1B]0;owneD\x07";
  NodeAdded node;
  node.name = "n";
  node.namespace_ = "/";
  node.properties.enclave = "/";
  node.properties.publishers.insert_or_assign(name, "t");
  node.properties.publishers.insert_or_assign(other, "t");
  auto stream = stream_of({{kExampleTs, node}});
  const auto at = std::search(stream.begin(), stream.end(), other.begin(), other.end());
  ASSERT_NE(at, stream.end());
  at[8] = 'd';
  const Finished duplicate = run(stream);
  EXPECT_EQ(duplicate.exit.code, 1);
  EXPECT_EQ(duplicate.out, "");
  EXPECT_EQ(duplicate.err.find('\x1B'), std::string::npos) << duplicate.err;
  EXPECT_NE(duplicate.err.find(R"(the name "\u001b]0;owned\u0007" appears twice)"), std::string::npos)
      << duplicate.err;

  // A string that is no UTF-8 makes its record corrupt: what is printed stays valid JSON lines.
  const Finished not_text = run(stream_of({kRecords[0], {kExampleTs, TopicRemoved{"\xFF\xFE\x7F"}}}));
  EXPECT_EQ(not_text.exit.code, 1);
  EXPECT_EQ(not_text.out, std::string(R"({"ts":1718000000123,"type":"ping"})") + "\n");
  EXPECT_EQ(not_text.err,
            "vellumor-decode: record 2 at byte offset 29: topic_removed name: string is not UTF-8 (byte "
            "\\xff)\n");
}

}  // namespace
}  // namespace vellumor
