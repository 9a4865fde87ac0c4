// Replay of recorded streams, in both formats, against the graph expected at
// chosen cycles; cut and garbled streams end as the reader's users expect.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/json_record.hpp"
#include "replay/moment.hpp"
#include "replay/recording.hpp"
#include "replay/stream_format.hpp"
#include "replay_streams.hpp"

namespace vellumor {
namespace {

using testing::Format;

constexpr std::uint64_t kT0 = 1765794720000;  // 2025-12-15T10:32:00Z

// The two endpoints differ in queue depth, 10 and 5, so publishers and subscribers cannot be mixed
// up unnoticed.
const TopicProperties kChatter{{"std_msgs/msg/String"},
                               {testing::endpoint("talker", "std_msgs/msg/String", 10)},
                               {testing::endpoint("listener", "std_msgs/msg/String", 5)}};

// Four cycles: everything appears, a node changes its properties, a node and a
// topic and a service go, then the node comes back.
std::vector<EventRecord> demo_records() {
  // The cycles hold 5, 2, 3 and 1 records. Tests rely on these counts and on the ping being the
  // 7th record, so a record added or moved here changes their expected numbers.
  return {
      {kT0, NodeAdded{"talker", "/demo", testing::node_properties("/", "/chatter")}},
      {kT0, NodeAdded{"blinker", "/demo", testing::node_properties("/", "/blink")}},
      {kT0, TopicAdded{"/chatter", kChatter}},
      {kT0, TopicAdded{"/blink", TopicProperties{{"std_msgs/msg/Bool"}, {}, {}}}},
      {kT0, ServiceAdded{"/add_two_ints", ServiceProperties{{"example_interfaces/srv/AddTwoInts"}}}},
      {kT0 + 800, NodeAdded{"talker", "/demo", testing::node_properties("/secure", "/chatter")}},
      {kT0 + 800, Ping{}},
      {kT0 + 1600, NodeRemoved{"blinker", "/demo"}},
      {kT0 + 1600, TopicRemoved{"/blink"}},
      {kT0 + 1600, ServiceRemoved{"/add_two_ints"}},
      {kT0 + 2400, NodeAdded{"blinker", "/demo", testing::node_properties("/", "/blink")}},
  };
}

// The yardstick for the replay: it applies the first `count` records one by one to an empty graph,
// without keyframes or encoding. `count` must not exceed the number of records. Each record is
// copied, so the caller's list stays usable.
GraphState state_of(const std::vector<EventRecord>& records, std::size_t count) {
  GraphState state;
  for (std::size_t i = 0; i < count; ++i) state.apply(EventRecord(records[i]));
  return state;
}

// Feeds the whole stream in one piece and then marks its end. Callers often pass a temporary
// string that is gone once this returns, so the recording must not depend on the caller's bytes
// afterwards.
Recording replay(const std::string& stream, KeyframeSpacing spacing = {}) {
  Recording recording(spacing);
  recording.append(std::string_view(stream));
  recording.finish();
  return recording;
}

// Each test of this suite runs once per format, and GetParam() says which one to encode.
class ReplayFormats : public ::testing::TestWithParam<Format> {};

TEST_P(ReplayFormats, EveryCycleHoldsTheGraphItsRecordsDescribe) {
  const auto records = demo_records();
  // A keyframe after every cycle, and none at all: the same states.
  for (KeyframeSpacing spacing : {KeyframeSpacing{0, 0}, KeyframeSpacing{}}) {
    // The spacing may only change how a state is reached, never the state itself, so both spacings
    // face the same expectations.
    const Recording recording = replay(testing::stream_of(GetParam(), records), spacing);
    ASSERT_FALSE(recording.error()) << recording.error()->message;
    EXPECT_FALSE(recording.warning());
    EXPECT_EQ(recording.record_count(), records.size());
    ASSERT_EQ(recording.cycles().size(), 4u);
    // Records up to and including each cycle: 5, then 5 + 2 = 7, 7 + 3 = 10 and 10 + 1 = 11.
    const std::size_t last_record_of_cycle[] = {5, 7, 10, 11};
    for (std::size_t cycle = 0; cycle < 4; ++cycle) {
      EXPECT_EQ(recording.cycles()[cycle].ts, kT0 + 800 * cycle);
      EXPECT_EQ(recording.state_at(cycle), state_of(records, last_record_of_cycle[cycle]))
          << "cycle " << cycle;
    }
    EXPECT_EQ(recording.head(), state_of(records, records.size()));
  }
}

// Forty cycles in which the same few entries come, change and go again, so
// that the replay writes entries in place between keyframes and must leave
// the ones a keyframe holds as they were.
std::vector<EventRecord> churn_records() {
  std::vector<EventRecord> records;
  for (std::uint64_t cycle = 0; cycle < 40; ++cycle) {
    const std::uint64_t ts = kT0 + 800 * cycle;
    for (std::uint64_t n = 0; n < 4; ++n) {
      const std::string name = "node_with_a_long_name_" + std::to_string(n);
      // Each entry goes once in five cycles, and no two in the same one: entry 3 in cycle 1, entry
      // 2 in cycle 2, entry 1 in cycle 3, entry 0 in cycle 4, and none in cycle 5. Both branches
      // write two records per entry, so each cycle has eight.
      if ((cycle + n) % 5 == 4) {
        records.push_back({ts, NodeRemoved{name, "/churn"}});
        records.push_back({ts, TopicRemoved{"/churn/topic_" + std::to_string(n)}});
        continue;
      }
      records.push_back(
          {ts, NodeAdded{name, "/churn",
                         testing::node_properties("/e" + std::to_string(cycle % 3), "/t" + name)}});
      TopicProperties topic{{"std_msgs/msg/String"}, {}, {}};
      // The number of subscribers goes up and down between 0 and 3: for entry 0 it is 0, 3 and 2
      // in cycles 0, 1 and 2. The cycle number serves as queue depth, so lists of equal length
      // from different cycles still differ.
      for (std::uint64_t e = 0; e < (cycle * 7 + n) % 4; ++e)
        topic.subscribers.push_back(
            testing::endpoint("subscriber_" + std::to_string(e), "std_msgs/msg/String", cycle));
      records.push_back({ts, TopicAdded{"/churn/topic_" + std::to_string(n), topic}});
    }
  }
  return records;
}

TEST_P(ReplayFormats, EntriesChangedOverAndOverKeepEveryCycleRight) {
  const auto records = churn_records();
  // The same stream is replayed with three spacings, so a state is reached over different
  // distances from a keyframe. An entry changed in place while a keyframe still shares it would
  // spoil an earlier cycle in one of them.
  for (KeyframeSpacing spacing : {KeyframeSpacing{0, 0}, KeyframeSpacing{7, 0}, KeyframeSpacing{}}) {
    const Recording recording = replay(testing::stream_of(GetParam(), records), spacing);
    ASSERT_FALSE(recording.error()) << recording.error()->message;
    ASSERT_EQ(recording.cycles().size(), 40u);
    for (std::size_t cycle = 0; cycle < 40; ++cycle) {
      const Cycle& c = recording.cycles()[cycle];
      // first_record counts from 1, so the sum is the number of records up to the cycle's end. For
      // the second cycle that is 9 - 1 + 8 = 16.
      EXPECT_EQ(recording.state_at(cycle), state_of(records, c.first_record - 1 + c.records))
          << "cycle " << cycle << ", keyframes " << recording.keyframe_count();
    }
    EXPECT_EQ(recording.head(), state_of(records, records.size()));
  }
}

TEST_P(ReplayFormats, AddedReplacesRemovedDropsAndReAddedReturns) {
  const Recording recording = replay(testing::stream_of(GetParam(), demo_records()));
  const GraphState first = recording.state_at(0);
  ASSERT_EQ(first.nodes.size(), 2u);
  EXPECT_EQ(first.nodes.at(NodeKey{"talker", "/demo"})->enclave, "/");
  EXPECT_EQ(*first.topics.at("/chatter"), kChatter);
  // The second node_added for the same name and namespace replaces the properties, while the state
  // taken from cycle 0 above has the old enclave.
  EXPECT_EQ(recording.state_at(1).nodes.at(NodeKey{"talker", "/demo"})->enclave, "/secure");
  const GraphState removed = recording.state_at(2);
  EXPECT_FALSE(removed.nodes.contains(NodeKey{"blinker", "/demo"}));
  EXPECT_FALSE(removed.topics.contains("/blink"));
  // The stream adds a single service, so its removal leaves the map empty.
  EXPECT_TRUE(removed.services.empty());
  EXPECT_TRUE(recording.state_at(3).nodes.contains(NodeKey{"blinker", "/demo"}));
}

TEST_P(ReplayFormats, TornLastRecordEndsAtTheLastWholeRecordWithAWarning) {
  const auto records = demo_records();
  const std::string whole = testing::stream_of(GetParam(), records);
  const std::string all_but_last =
      testing::stream_of(GetParam(), std::vector<EventRecord>(records.begin(), records.end() - 1));
  // One and three bytes end inside the four-byte length prefix of a binary record. The last cut
  // leaves off two bytes: leaving off one would take only the newline from a JSON record and keep
  // its object whole.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, (whole.size() - all_but_last.size()) - 2}) {
    const Recording recording = replay(whole.substr(0, all_but_last.size() + cut));
    EXPECT_FALSE(recording.error());
    ASSERT_TRUE(recording.warning()) << "cut after " << cut;
    // The torn record is counted in the number, 11, and the offset is that of its first byte,
    // where the whole records end.
    EXPECT_EQ(recording.warning()->record, records.size());
    EXPECT_EQ(recording.warning()->offset, all_but_last.size());
    EXPECT_EQ(recording.head(), state_of(records, records.size() - 1));
  }
}

TEST_P(ReplayFormats, GarbledMiddleRecordIsAnErrorAndTheStateStaysBeforeIt) {
  const auto records = demo_records();
  const std::string before =
      testing::stream_of(GetParam(), std::vector<EventRecord>(records.begin(), records.begin() + 6));
  std::string stream = testing::stream_of(GetParam(), records);
  // The 7th record is the ping: its kind byte, or the "p" of "ping", becomes garbage.
  const std::size_t garbled =
      GetParam() == Format::Json ? stream.find("\"ping\"", before.size()) + 1 : before.size() + 4 + 9;
  // In JSON the word becomes "xing", still a valid string but no record kind. In binary the
  // changed byte lies behind the 4-byte length prefix and 9 bytes of payload. The lengths stay as
  // they were, so only the kind is wrong.
  stream[garbled] = GetParam() == Format::Json ? 'x' : '\x07';
  const Recording recording = replay(stream);
  ASSERT_TRUE(recording.error());
  EXPECT_EQ(recording.error()->record, 7u);
  // The two readers place an error differently: JSON gives the start of the line, binary the
  // offending byte itself.
  EXPECT_EQ(recording.error()->offset, GetParam() == Format::Json ? before.size() : garbled);
  EXPECT_FALSE(recording.error()->message.empty());
  // Only the six whole records before the error count, and the head stays at the graph they
  // describe.
  EXPECT_EQ(recording.record_count(), 6u);
  EXPECT_EQ(recording.head(), state_of(records, 6));
}

TEST_P(ReplayFormats, StreamArrivingInPiecesReadsAsAWhole) {
  const auto records = demo_records();
  const std::string stream = testing::stream_of(GetParam(), records);
  Recording recording;
  // Pieces of five bytes pay no heed to where records end, so the reader has to keep an unfinished
  // rest until the next piece. The last piece may be shorter, since substr() stops at the end.
  for (std::size_t at = 0; at < stream.size(); at += 5)
    recording.append(std::string_view(stream).substr(at, 5));
  // Checked before finish(): a complete record must be taken in as soon as its bytes are there,
  // without waiting for the end of the stream.
  EXPECT_EQ(recording.record_count(), records.size());
  recording.finish();
  EXPECT_FALSE(recording.error());
  EXPECT_FALSE(recording.warning());
  EXPECT_EQ(recording.head(), state_of(records, records.size()));
}

// The names given here become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, ReplayFormats, ::testing::Values(Format::Json, Format::Binary),
                         [](const auto& row) { return row.param == Format::Json ? "JsonLines" : "Binary"; });

// A cycle's own timestamp belongs to it. kT0 + 1599 still gives cycle 1, as cycle 2 begins at kT0
// + 1600. Before the first cycle there is no answer, and any later moment gives the last one.
TEST(ReplayIndex, LastCycleAtOrBeforeAMoment) {
  const Recording recording = replay(testing::json_stream(demo_records()));
  EXPECT_EQ(recording.last_cycle_at_or_before(kT0 - 1), std::nullopt);
  EXPECT_EQ(recording.last_cycle_at_or_before(kT0), 0u);
  EXPECT_EQ(recording.last_cycle_at_or_before(kT0 + 1599), 1u);
  EXPECT_EQ(recording.last_cycle_at_or_before(UINT64_MAX), 3u);
}

TEST(ReplayIndex, KeyframesAreSpacedByRecordsAndStateSize) {
  std::vector<EventRecord> records;
  for (std::uint64_t cycle = 0; cycle < 100; ++cycle) {
    // Each cycle has one record, so distances in records and in cycles are the same. The names
    // repeat after three, which holds the graph at three entries from the third cycle on.
    records.push_back({kT0 + cycle, TopicAdded{"/t" + std::to_string(cycle % 3), kChatter}});
  }
  // A hundred records with at least 10 between keyframes give 9 of them, not 10.
  EXPECT_EQ(replay(testing::binary_stream(records), KeyframeSpacing{10, 0}).keyframe_count(), 9u);
  // Three entries, at least 90 records between keyframes.
  EXPECT_EQ(replay(testing::binary_stream(records), KeyframeSpacing{1, 30}).keyframe_count(), 1u);
}

// A JSON stream carries any bytes in its names, and keyframes are kept as binary records, whose
// decoder otherwise refuses what is not UTF-8: a jump must still find every entry.
TEST(ReplayIndex, KeyframesOfAJsonStreamKeepNamesThatAreNotUtf8) {
  // The bytes FA to FF cannot occur in UTF-8. Each place has its own one, so a byte that is
  // dropped, replaced or mixed up makes the states differ.
  const std::vector<EventRecord> records = {
      {kT0, NodeAdded{"talker\xff", "/demo\xfe", testing::node_properties("/\xfd", "/chatter\xfc")}},
      {kT0, TopicAdded{"/chatter\xfc", kChatter}},
      {kT0 + 800, ServiceAdded{"/add\xfb", ServiceProperties{{"example_interfaces/srv/AddTwoInts\xfa"}}}},
      {kT0 + 1600, TopicRemoved{"/chatter\xfc"}},
  };
  const Recording recording = replay(testing::json_stream(records), KeyframeSpacing{0, 0});
  ASSERT_FALSE(recording.error()) << recording.error()->message;
  // Three cycles give two keyframes even at the closest spacing. The count proves that the jumps
  // below have keyframes to start from.
  EXPECT_EQ(recording.keyframe_count(), 2u);
  const std::size_t last_record_of_cycle[] = {2, 3, 4};
  for (std::size_t cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(recording.state_at(cycle), state_of(records, last_record_of_cycle[cycle])) << "cycle " << cycle;
  }
}

TEST(ReplayFormat, FirstBytesTellTheFormats) {
  EXPECT_EQ(detect_format(""), StreamFormat::Undecided);
  EXPECT_EQ(detect_format("{\"t"), StreamFormat::Undecided);
  // The second argument says that no more bytes will come. The same three bytes that were
  // undecided above must then be settled, and they count as JSON.
  EXPECT_EQ(detect_format("{\"t", true), StreamFormat::JsonLines);
  EXPECT_EQ(detect_format("{\"ts\":1"), StreamFormat::JsonLines);
  // The length is passed because a plain C string would end at the first zero byte.
  EXPECT_EQ(detect_format(std::string("\x36\0\0\0", 4)), StreamFormat::Binary);
  // A binary record of 123 bytes begins with '{' too.
  EXPECT_EQ(detect_format(std::string("{\0\0\0", 4)), StreamFormat::Binary);
}

TEST(ReplayFormat, BinaryStreamWhoseFirstRecordIs123BytesLong) {
  // A node_removed record whose name pads the payload to 123 bytes.
  std::vector<EventRecord> records = {{kT0, NodeRemoved{std::string(123 - 9 - 1 - 1 - 2, 'n'), "/"}}};
  const std::string stream = testing::binary_stream(records);
  // Makes sure of the premise: if the payload were not 123 bytes long, the stream would not begin
  // with '{' and the test would prove nothing about telling the formats apart.
  ASSERT_EQ(stream[0], '{');
  const Recording recording = replay(stream);
  EXPECT_EQ(recording.format(), StreamFormat::Binary);
  EXPECT_FALSE(recording.error());
  EXPECT_EQ(recording.record_count(), 1u);
}

// One faulty line, the test name it runs under, and a part of the message it must cause. Names
// must differ from each other and hold only letters and digits.
struct BadLine {
  std::string name;
  std::string line;
  std::string message;
};

class JsonRecordErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(JsonRecordErrors, NameWhatIsWrong) {
  auto record = parse_json_record(GetParam().line);
  ASSERT_FALSE(record);
  // Only a part of the message is compared, so its wording around that part may change freely.
  EXPECT_NE(record.error().message.find(GetParam().message), std::string::npos) << record.error().message;
}

// The fields before the faulty one are valid, so the parser gets as far as the fault meant. Some
// lines also lack later fields, such as the QoS depth after an unknown history, so the tests
// depend on the order in which fields are checked. 4294967296 is one more than 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Lines, JsonRecordErrors,
    ::testing::Values(
        BadLine{"NotJson", "{\"ts\":1,", "not JSON"}, BadLine{"NotAnObject", "[1]", "not a JSON object"},
        BadLine{"NoTs", "{\"type\":\"ping\"}", "\"ts\" is missing"},
        BadLine{"NegativeTs", "{\"ts\":-1,\"type\":\"ping\"}", "\"ts\" is not an unsigned integer"},
        BadLine{"UnknownKind", "{\"ts\":1,\"type\":\"node_moved\"}", "\"type\" names no record kind"},
        BadLine{"MapValueNotString",
                "{\"ts\":1,\"type\":\"node_added\",\"name\":\"a\",\"namespace\":\"/\",\"properties\":{"
                "\"enclave\":\"/\",\"publishers\":{\"/x\":1},\"subscribers\":{},\"clients\":{},"
                "\"services\":{}}}",
                "\"publishers\" maps a name"},
        BadLine{"UnknownPolicy",
                "{\"ts\":1,\"type\":\"topic_added\",\"name\":\"/x\",\"properties\":{\"types\":[],"
                "\"publishers\":[{\"node_name\":\"a\",\"node_namespace\":\"/\",\"topic_type\":\"t\","
                "\"qos_profile\":{\"history\":\"KeepSome\"}}],\"subscribers\":[]}}",
                "\"history\" is no value of its QoS policy"},
        BadLine{"NanosTooWide",
                "{\"ts\":1,\"type\":\"topic_added\",\"name\":\"/x\",\"properties\":{\"types\":[],"
                "\"publishers\":[{\"node_name\":\"a\",\"node_namespace\":\"/\",\"topic_type\":\"t\","
                "\"qos_profile\":{\"history\":\"KeepAll\",\"depth\":0,\"reliability\":\"Reliable\","
                "\"durability\":\"Volatile\",\"deadline\":{\"secs\":0,\"nanos\":4294967296}}}],"
                "\"subscribers\":[]}}",
                "\"nanos\" is not an unsigned 32-bit integer"}),
    [](const auto& row) { return row.param.name; });

TEST(JsonRecord, BytesThatAreNotUtf8PassThrough) {
  // Two bytes that UTF-8 does not allow stand next to two control characters, which are valid
  // UTF-8 but awkward in JSON text. All four must come back unchanged.
  const EventRecord record{kT0, TopicRemoved{"/\xff\xfe\x7f\x01"}};
  const std::string line = testing::json_stream({record});
  // The parser is given one record without its line end, so the newline that json_stream() adds is
  // cut off.
  auto parsed = parse_json_record(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, record);
}

TEST(Moment, MillisecondsIsoTimesAndEnd) {
  struct Case {
    std::string text;
    std::optional<Moment> moment;
  };
  // Fractions come out in milliseconds: .25 is 250 and .123456789 is 123. Refused are days that do
  // not exist, such as 29 February 2025, hour 24, a time without a final Z, a point without
  // digits, and a number above the 64-bit limit.
  for (const Case& c : std::vector<Case>{
           {"end", Moment{true, 0}},
           {"0", Moment{false, 0}},
           {"1765794720000", Moment{false, 1765794720000}},
           {"2025-12-15T10:32:00Z", Moment{false, 1765794720000}},
           {"2025-12-15T10:32:00.25Z", Moment{false, 1765794720250}},
           {"2025-12-15T10:32:00.123456789Z", Moment{false, 1765794720123}},
           {"1970-01-01T00:00:00Z", Moment{false, 0}},
           {"2024-02-29T23:59:59Z", Moment{false, 1709251199000}},
           {"2025-02-29T00:00:00Z", std::nullopt},
           {"2025-12-15T24:00:00Z", std::nullopt},
           {"2025-12-15T10:32:00", std::nullopt},
           {"2025-12-15T10:32:00+01:00", std::nullopt},
           {"2025-12-15T10:32:00.Z", std::nullopt},
           {"-5", std::nullopt},
           {"99999999999999999999", std::nullopt},
           {"", std::nullopt},
       }) {
    // Comparing the optionals covers both outcomes: a refused text equals only nullopt, so a
    // wrongly accepted one fails even if its value is 0.
    EXPECT_EQ(parse_moment(c.text), c.moment) << c.text;
  }
}

}  // namespace
}  // namespace vellumor
