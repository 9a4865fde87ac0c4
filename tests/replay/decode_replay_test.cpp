// vellumor-decode --at and --from/--to on a recording of the demo graph, in
// both formats, as its users run it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "replay/json_record.hpp"
#include "replay_streams.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor {
namespace {

// The demo graph's cycles: its own node; talker, listener, adder and caller;
// the blinker comes, goes and comes back.
constexpr std::uint64_t kAgentOnly = 1797330108004;
constexpr std::uint64_t kDemoUp = 1797330108505;
constexpr std::uint64_t kBlinkerOn = 1797330111024;
constexpr std::uint64_t kBlinkerOff = 1797330114131;
constexpr std::uint64_t kBlinkerBack = 1797330117159;

using testing_support::Finished;

// Newlines are dropped, a final newline adds no empty line, and an unfinished last line still
// counts: "a\nb\n" and "a\nb" both give two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// SetUp reads the JSON recording and encodes its parsed records again as binary, so json_ and
// binary_ hold the same records and one expectation can serve both formats.
class DecodeReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    json_ = testing_support::read_file(VELLUMOR_REPLAY_FIXTURES "/demo-recording.jsonl");
    // A fatal assertion in SetUp makes googletest skip the test body, so no test goes on with an
    // empty or half-parsed recording.
    ASSERT_FALSE(json_.empty());
    std::vector<EventRecord> records;
    for (const std::string& line : lines_of(json_)) {
      auto record = parse_json_record(line);
      ASSERT_TRUE(record) << record.error().message;
      records.push_back(std::move(*record));
    }
    binary_ = testing::binary_stream(records);
  }
  // The tool with `arguments` (words apart by spaces) on `stream`.
  Finished run(const std::string& stream, const std::string& arguments) const {
    testing_support::Launch launch;
    launch.argv = {testing_support::built("tools/vellumor-decode/vellumor-decode")};
    // Splitting at blanks means that an argument cannot hold a space, while "--at=" stays one word
    // with an empty value.
    std::istringstream words(arguments);
    for (std::string word; words >> word;) launch.argv.push_back(word);
    launch.argv.push_back(dir_.write("in", stream));
    return testing_support::run_to_end(launch);
  }

  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  testing_support::TempDir dir_;
  std::string json_;
  std::string binary_;
};

TEST_F(DecodeReplay, GraphAtAMomentShowsTheNodesOfThatMoment) {
  for (const std::string* stream : {&json_, &binary_}) {
    // This moment, 1797330112024, lies between two cycles. The graph printed must carry the
    // timestamp of the cycle in force, kBlinkerOn, and not the moment asked for.
    const Finished on = run(*stream, "--at " + std::to_string(kBlinkerOn + 1000));
    ASSERT_EQ(on.exit.code, 0) << on.err;
    EXPECT_TRUE(on.err.empty()) << on.err;
    EXPECT_TRUE(has(on.out, "{\"ts\":" + std::to_string(kBlinkerOn) + ",\"nodes\":[{\"name\":\"tarnwick\""));
    EXPECT_TRUE(has(on.out,
                    "{\"name\":\"blinker\",\"namespace\":\"/demo\",\"properties\":{\"enclave\":\"/\","
                    "\"publishers\":{\"/blink\":\"std_msgs/msg/Bool\"}"));
    EXPECT_TRUE(has(on.out, "\"topics\":[{\"name\":\"/blink\""));
    EXPECT_TRUE(has(on.out,
                    "\"services\":[{\"name\":\"/add_two_ints\",\"properties\":{\"types\":["
                    "\"example_interfaces/srv/AddTwoInts\"]}}]}\n"));
    // The whole graph is one line of output, ended by the only newline.
    EXPECT_EQ(std::count(on.out.begin(), on.out.end(), '\n'), 1);

    // A moment equal to a cycle's timestamp includes that cycle, so the removals made at
    // kBlinkerOff already show. This call also covers the spelling with an equals sign.
    const Finished off = run(*stream, "--at=" + std::to_string(kBlinkerOff));
    ASSERT_EQ(off.exit.code, 0) << off.err;
    EXPECT_FALSE(has(off.out, "blinker"));
    EXPECT_FALSE(has(off.out, "/blink\""));
    EXPECT_TRUE(has(off.out, "\"name\":\"talker\""));

    // A cycle holds until the next one's timestamp: 1797330108504, one millisecond before kDemoUp,
    // still gives the graph of kAgentOnly.
    EXPECT_EQ(run(*stream, "--at " + std::to_string(kDemoUp - 1)).out,
              run(*stream, "--at " + std::to_string(kAgentOnly)).out);
    EXPECT_EQ(run(*stream, "--at end").out, run(*stream, "--at " + std::to_string(kBlinkerBack)).out);
  }
  // Both formats describe the same graph.
  EXPECT_EQ(run(json_, "--at end").out, run(binary_, "--at end").out);
}

// The moment falls between kBlinkerOn and kBlinkerOff, so each spelling has to select the
// kBlinkerOn cycle.
TEST_F(DecodeReplay, IsoTimeIsTheSameMomentAsItsMilliseconds) {
  // kBlinkerOn + 976 ms is 2026-12-15T10:21:52Z.
  EXPECT_EQ(run(json_, "--at 2026-12-15T10:21:52Z").out, run(json_, "--at 1797330112000").out);
  EXPECT_EQ(run(json_, "--at 2026-12-15T10:21:52.000Z").out, run(json_, "--at 1797330112000").out);
}

TEST_F(DecodeReplay, RecordsBetweenTwoMomentsAreTheLinesTheAgentWrote) {
  const std::vector<std::string> lines = lines_of(json_);
  for (const std::string* stream : {&json_, &binary_}) {
    const Finished between =
        run(*stream, "--from " + std::to_string(kBlinkerOn) + " --to " + std::to_string(kBlinkerOff));
    ASSERT_EQ(between.exit.code, 0) << between.err;
    // Both ends of the span are inclusive. Indexes 8 to 11 are records 9 to 12, which make up the
    // cycles kBlinkerOn and kBlinkerOff. A binary stream is printed as the same JSON lines.
    EXPECT_EQ(lines_of(between.out), std::vector<std::string>(lines.begin() + 8, lines.begin() + 12));
    EXPECT_EQ(lines_of(run(*stream, "--from " + std::to_string(kBlinkerBack)).out),
              std::vector<std::string>(lines.begin() + 12, lines.end()));
    EXPECT_EQ(lines_of(run(*stream, "--to " + std::to_string(kAgentOnly)).out),
              std::vector<std::string>(lines.begin(), lines.begin() + 2));
    // As a start, "end" selects no record, not even those of the last cycle, which "--at end" does
    // show.
    EXPECT_EQ(run(*stream, "--from end").out, "");
  }
}

TEST_F(DecodeReplay, CutAndGarbledStreams) {
  // Cut inside the last record: a warning naming it, and the graph before it.
  const std::string cut = json_.substr(0, json_.size() - 20);
  // The search starts at the second-last byte to pass over the final newline, so it finds the one
  // before the last record. In "a\nb\n" it starts at 2, finds 1 and gives 2, the offset of "b".
  const std::size_t last_line = json_.rfind('\n', json_.size() - 2) + 1;
  const Finished torn = run(cut, "--at end");
  EXPECT_EQ(torn.exit.code, 0);
  EXPECT_TRUE(has(torn.err, "vellumor-decode: record 14 at byte offset " + std::to_string(last_line) + ": "))
      << torn.err;
  EXPECT_TRUE(has(torn.out, "\"topics\":[{\"name\":\"/chatter\""));
  // The torn record 14 is the one that brings /blink back, so the topic list must begin with
  // /chatter instead.
  EXPECT_FALSE(has(torn.out, "\"topics\":[{\"name\":\"/blink\""));

  // A garbled record in the middle: its number and offset, status 1.
  std::string garbled = json_;
  // The first match is the blinker's first arrival, record 9, not its later return. Eight
  // characters on, past "type":" with its quotes, stands the first letter of the kind, so the line
  // stays valid JSON but names an unknown kind.
  const std::size_t ninth = garbled.find("\"type\":\"node_added\",\"name\":\"blinker\"");
  garbled[ninth + 8] = '#';
  const Finished bad = run(garbled, "--at end");
  EXPECT_EQ(bad.exit.code, 1);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_TRUE(has(bad.err, "vellumor-decode: record 9 at byte offset ")) << bad.err;
  // A span is printed as it is read: the eight records before the garbled one still come out,
  // though the status is 1. A graph at the end needs the whole stream, so above nothing was
  // printed.
  const Finished bad_span = run(garbled, "--from 0");
  EXPECT_EQ(bad_span.exit.code, 1);
  EXPECT_EQ(lines_of(bad_span.out).size(), 8u);
}

TEST_F(DecodeReplay, UsageAndMomentErrors) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Status 2 marks a command line that cannot be understood, status 1 a well-formed moment that
  // the stream cannot answer. 1000 is such a moment, as it lies before the first cycle.
  for (const Case& c : std::vector<Case>{
           {"--at yesterday", 2, "--at: 'yesterday' is neither milliseconds since the epoch"},
           {"--at 2026-02-30T00:00:00Z", 2, "is neither"},
           {"--at 1 --from 2", 2, "--at cannot go with --from or --to"},
           {"--at 1 --at 2", 2, "--at given twice"},
           {"--at=", 2, "--at: '' is neither"},
           {"--at 1 --bogus", 2, "unknown option --bogus"},
           {"--at 1000", 1, "the stream begins later, at " + std::to_string(kAgentOnly)},
       }) {
    const Finished result = run(json_, c.arguments);
    EXPECT_EQ(result.exit.code, c.status) << c.arguments;
    EXPECT_TRUE(has(result.err, c.message)) << c.arguments << ": " << result.err;
  }
  EXPECT_TRUE(has(run("", "--at end").err, "the stream holds no record"));
}

}  // namespace
}  // namespace vellumor
