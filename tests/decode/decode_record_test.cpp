/*
 * Holds the binary record decoder to the encoder and to fixed bytes. A shared set of records,
 * built to reach the edges of lengths, integer widths and list sizes, is encoded and decoded
 * again, both with a fresh decode per record and with one decoder reused for all. The other tests
 * feed in bytes that are cut, corrupted by hand or damaged at random, and expect an error with a
 * message and an offset within the input instead of a wrong record.
 */
#include "decode/decode_record.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/binary_encoder.hpp"
#include "encode/binary_hex.hpp"
#include "encode/binary_records.hpp"

namespace vellumor {
namespace {

using namespace testing;

// The bytes are copied into a vector because the encoder is local and ends with this call.
std::vector<std::uint8_t> encode(const EventRecord& record) {
  BinaryEncoder encoder;
  const auto bytes = encoder.encode_binary(record);
  return {bytes.begin(), bytes.end()};
}

// A string of `size` bytes cycling through every byte value, control and
// non-ASCII bytes included.
// `size` bytes of UTF-8 (records hold no other strings): every ASCII character, controls and NUL
// included, then letters of two, three and four bytes, over and over.
std::string every_character(std::size_t size) {
  static const std::vector<std::string> kWide = {"\xC3\xA9",     "\xC2\x9B",         "\xE2\x82\xAC",
                                                 "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    // Works in rounds of 160 pieces: 128 single ASCII characters, then 32 wide letters picked in
    // turn from the six. The index counts pieces, not bytes.
    const std::string piece =
        i % 160 < 128 ? std::string(1, static_cast<char>(i % 160)) : kWide[i % kWide.size()];
    // A letter that no longer fits is replaced by x's, so the text has exactly `size` bytes and
    // never ends inside a sequence: with two bytes left, a three-byte letter becomes "xx".
    text += piece.size() <= size - text.size() ? piece : std::string(size - text.size(), 'x');
  }
  return text;
}

// 254 is the longest length in the short form, 255 the first in the long one; 70000 needs more
// than two bytes.
const std::vector<std::size_t> kStringSizes = {0, 1, 254, 255, 256, 70000};

// Derives every field from `i` alone, so equal indices give equal endpoints. The fields repeat at
// different intervals, which keeps the columns of a list from all varying in step.
EndpointInfo endpoint(std::size_t i) {
  // Small depths, the largest 64-bit values, and 65536 and 4294967296, the first numbers that no
  // longer fit in two and four bytes.
  static const std::uint64_t kDepths[] = {0, 1, 10, 1000, 65536, UINT64_MAX, UINT64_MAX - 1, 4294967296};
  EndpointInfo info;
  info.node_name = "node_" + std::to_string(i);
  info.node_namespace = i % 3 == 0 ? "/" : "/ns" + std::to_string(i);
  info.topic_type = i % 2 == 0 ? "std_msgs/msg/String" : "sensor_msgs/msg/Image";
  QosProfile& qos = info.qos_profile;
  qos.history = static_cast<QosHistory>(i % kQosHistoryCount);
  qos.depth = kDepths[i % 8];
  qos.reliability = static_cast<QosReliability>(i % kQosReliabilityCount);
  qos.durability = static_cast<QosDurability>((i + 2) % kQosDurabilityCount);
  // Stays below a full second: for i = 9 the product 1111111101 leaves 111111101 ns.
  qos.deadline = Duration{i * 1000, static_cast<std::uint32_t>(i * 123456789 % 1000000000)};
  // Counts down from the top of both ranges. The nanoseconds are far more than a second, so the
  // format has to carry any 32-bit value and not just normalized ones.
  qos.lifespan = Duration{UINT64_MAX - i, UINT32_MAX - static_cast<std::uint32_t>(i)};
  qos.liveliness = static_cast<QosLiveliness>(i % kQosLivelinessCount);
  // One endpoint alone has a huge lease, so a list that includes it mixes zeros with a value
  // needing all eight bytes.
  qos.liveliness_lease_duration = Duration{i == 5 ? 9223372036854775807ULL : 0, 999999999};
  return info;
}

// `first` lets a second list go on where another stopped, so that publishers and subscribers
// differ.
std::vector<EndpointInfo> endpoints(std::size_t count, std::size_t first) {
  std::vector<EndpointInfo> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(endpoint(first + i));
  return list;
}

// Names are all distinct, while the types repeat after five entries.
NameTypeMap numbered_map(std::size_t entries, std::string_view prefix) {
  NameTypeMap map;
  for (std::size_t i = 0; i < entries; ++i) {
    map.insert_or_assign(std::string(prefix) + std::to_string(i), "pkg/msg/T" + std::to_string(i % 5));
  }
  return map;
}

// The common input of the round-trip and damage tests; a new kind of record or a new edge case
// added here is covered by all of them.
std::vector<EventRecord> records_of_every_shape() {
  std::vector<EventRecord> records = {talker_node_added(),
                                      chatter_topic_added(),
                                      list_parameters_added(),
                                      {kExampleTs, NodeAdded{"talker", "/", three_service_node()}}};
  // Timestamps of different byte widths, from zero to the full eight bytes.
  for (std::uint64_t ts :
       {std::uint64_t{0}, std::uint64_t{255}, std::uint64_t{65536}, kExampleTs, UINT64_MAX}) {
    records.push_back({ts, Ping{}});
  }
  for (std::size_t size : kStringSizes) {
    const std::string text = every_character(size);
    records.push_back({kExampleTs, NodeRemoved{text, text}});
    records.push_back({kExampleTs, TopicRemoved{text}});
    records.push_back({kExampleTs, ServiceRemoved{text}});
    // The empty string between two equal texts checks that a zero length does not shift what
    // follows.
    records.push_back({kExampleTs, ServiceAdded{text, {{text, "", text}}}});
    NodeProperties properties{text, {}, {}, {}, {}};
    properties.publishers.insert_or_assign(text, text);
    records.push_back({kExampleTs, NodeAdded{text, text, properties}});
    EndpointInfo info = endpoint(size);
    info.node_name = info.node_namespace = info.topic_type = text;
    records.push_back({kExampleTs, TopicAdded{text, {{text}, {info}, {info, endpoint(1)}}}});
  }
  records.push_back({kExampleTs, NodeAdded{"", "", NodeProperties{}}});
  records.push_back(
      {kExampleTs, NodeAdded{"big", "/",
                             NodeProperties{"/secure", numbered_map(300, "/p"), numbered_map(3, "/s"),
                                            numbered_map(1, "/c"), numbered_map(1000, "/srv")}}});
  for (std::size_t publishers = 0; publishers <= 8; ++publishers) {
    // Splits eight endpoints between the two lists in every way, and also leaves the subscribers
    // out. With 8 publishers both choices are 0, so that record comes twice.
    for (std::size_t subscribers : {std::size_t{0}, 8 - publishers}) {
      records.push_back(
          {kExampleTs,
           TopicAdded{"/t", {{"a", "b"}, endpoints(publishers, 0), endpoints(subscribers, publishers)}}});
    }
  }
  // Identical endpoints make every column constant, the opposite of the varied lists above.
  std::vector<EndpointInfo> same(7, talker_publisher());
  records.push_back({kExampleTs, TopicAdded{"/same", {{}, same, same}}});
  records.push_back({kExampleTs, ServiceAdded{"/s", {}}});
  return records;
}

TEST(DecodeRecord, IsTheInverseOfTheEncoder) {
  BinaryEncoder encoder;  // one for all, as in a run
  for (const EventRecord& record : records_of_every_shape()) {
    const auto bytes = encoder.encode_binary(record);
    const auto decoded = decode_record(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message << " at " << decoded.error().offset;
    EXPECT_EQ(*decoded, record) << "kind " << int(kind_index(record.event)) << ", " << bytes.size()
                                << " bytes";
  }
}

// One decoder for a whole stream writes each record over the storage of the
// ones before: longer lists after shorter ones and back, maps that shrink, and
// a garbled record in between must leave nothing of themselves behind.
TEST(DecodeRecord, OneDecoderForManyRecordsReadsEachAsItWas) {
  BinaryEncoder encoder;
  auto records = records_of_every_shape();
  // Copied first, because inserting a vector's own elements into itself while it grows would
  // invalidate the iterators being read.
  const auto forward = records;
  records.insert(records.end(), forward.rbegin(), forward.rend());
  RecordDecoder decoder;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto bytes = encoder.encode_binary(records[i]);
    std::vector<std::uint8_t> garbled(bytes.begin(), bytes.end());
    // Half of a record can never be complete, so this must fail. It is decoded just before the
    // intact one, to leave partly written storage behind.
    garbled.resize(garbled.size() / 2);
    EXPECT_FALSE(decoder.decode(garbled).has_value()) << i;
    const auto decoded = decoder.decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    // Two dereferences: the first takes the result out of the expected, the second reaches the
    // record, which lives in the decoder.
    EXPECT_EQ(**decoded, records[i]) << "record " << i;
    // Replaces the contents after every third record, so the decoder may not count on finding its
    // earlier storage in place.
    if (i % 3 == 0) (*decoded)->event = GraphEvent{};  // a caller that takes the record's contents
  }
}

// Fixed bytes pin the format itself: a change made to encoder and decoder alike would pass the
// round trip but fail here.
TEST(DecodeRecord, ReadsTheWorkedExample) {
  const auto decoded = decode_record(hex("00 7B 9C C7 00 90 01 00 00 02 06 74 61 6C 6B 65 72 01 2F"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(*decoded, (EventRecord{kExampleTs, NodeRemoved{"talker", "/"}}));
}

TEST(DecodeRecord, EveryCutRecordIsAnError) {
  for (const EventRecord& record :
       {talker_node_added(), chatter_topic_added(), list_parameters_added(),
        EventRecord{kExampleTs, NodeAdded{"talker", "/", three_service_node()}}}) {
    const auto bytes = encode(record);
    // Tries every proper prefix, the empty one included. None may pass as a shorter valid record,
    // and each must be reported as truncated rather than as some other fault.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      const auto decoded = decode_record(std::span(bytes).first(cut));
      ASSERT_FALSE(decoded.has_value()) << "cut at " << cut;
      EXPECT_LE(decoded.error().offset, cut);
      EXPECT_NE(decoded.error().message.find("truncated"), std::string::npos) << decoded.error().message;
    }
  }
}

struct CorruptCase {
  std::string name;
  std::string bytes;
  // The byte the error must point at, counted from 0; it equals the input's length when the data
  // ends too soon.
  std::size_t offset;
  // A part is enough, so a case can leave out the rest of the message.
  std::string message_part;
};

// gtest finds this by argument lookup and prints the case's name instead of dumping its raw bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptRecord : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptRecord, IsAnErrorAtItsByte) {
  const auto decoded = decode_record(hex(GetParam().bytes));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().offset, GetParam().offset);
  EXPECT_NE(decoded.error().message.find(GetParam().message_part), std::string::npos)
      << decoded.error().message;
}

// Each case breaks one rule, and its offset tells where the decoder must notice it. In
// string_longer_than_the_rest, six bytes are given and the string starts at offset 4, so 2 remain
// of the 9 it claims. Huge lengths and counts must be refused against what remains, before
// anything of that size is set aside.
const CorruptCase kCorrupt[] = {
    {"empty", "", 0, "ts: header byte truncated (needs 1 bytes, 0 remain)"},
    {"kind_7", "06 00 07", 2, "event kind: index 7 is not below 7"},
    {"kind_byte_above_a_nibble", "06 00 16", 2, "event kind: byte 22 is more than 1 digits of radix 16"},
    {"ts_header_7", "07 00 00", 0, "ts: header byte 7 is no integer width"},
    {"byte_column_header_11", "06 00 05 01 61 03 0B", 6,
     "service_added types: header byte 11 is no byte packing"},
    {"string_longer_than_the_rest", "06 00 04 09 2F 63", 4,
     "string bytes truncated (needs 9 bytes, 2 remain)"},
    {"long_length_larger_than_the_rest", "06 00 04 FF 00 FF FF FF FF FF FF FF 7F", 13,
     "needs 9223372036854775807 bytes, 0 remain"},
    {"long_length_below_255", "06 00 04 FF 06 20", 6, "long length 32 is below 255"},
    {"bytes_left_over", "06 00 00 00", 3, "1 bytes left over"},
    {"huge_publisher_count", "06 00 03 00 00 FF 00 FF FF FF FF FF FF FF FF", 15, "truncated"},
    {"qos_history_byte_4", "06 00 03 00 00 01 01 61 01 62 01 63 04", 12,
     "history: byte 4 is more than 1 digits"},
    {"qos_reliability_index_5", "06 00 03 00 00 01 01 61 01 62 01 63 01 06 0A 05", 15,
     "reliability: index 5 is not below 5"},
    {"duplicate_map_name", "06 00 01 00 00 00 02 01 01 61 61 01 01 62 63 00 00 00", 15,
     "the name \"a\" appears twice"},
    {"duplicate_map_name_shown_escaped", "06 00 01 00 00 00 02 03 03 1B 5D 07 1B 5D 07 01 01 62 63 00 00 00",
     19, "node_added publishers: the name \"\\u001b]\\u0007\" appears twice"},
    {"string_of_bytes_that_are_no_utf8", "06 00 04 03 FF FE 7F", 4,
     "topic_removed name: string is not UTF-8 (byte \\xff)"},
    {"string_with_a_cut_sequence_inside", "06 00 06 03 61 C3 62", 5,
     "service_removed name: string is not UTF-8 (byte \\xc3)"},
    {"offset_past_255", "06 00 05 00 06 01 FF 11 00 00", 7, "minimum plus value exceeds 255"},
    {"integer_offset_past_the_top", "01 FF FF FF FF FF FF FF FF 01 00 00 00 00", 12,
     "ts: minimum plus value exceeds the column's range"},
};

// The names double as test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, CorruptRecord, ::testing::ValuesIn(kCorrupt),
                         [](const auto& row) { return row.param.name; });

// Damage may still leave a readable record, so success is allowed. What is required is that
// decoding returns at all and that an error has a message and an offset no greater than the
// input's length.
TEST(DecodeRecord, SurvivesEveryRandomDamage) {
  // The fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  const auto records = records_of_every_shape();
  std::size_t errors = 0;
  for (int round = 0; round < 4000; ++round) {
    const EventRecord& record = records[random() % records.size()];
    auto bytes = encode(record);
    // Skips the large records to keep the rounds quick; a skipped round still counts towards the
    // 4000.
    if (bytes.size() > 4096) continue;
    const int damages = 1 + static_cast<int>(random() % 3);
    // The cast keeps the low eight bits. The same byte may be hit twice or get the value it
    // already had.
    for (int d = 0; d < damages; ++d) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    const auto decoded = decode_record(bytes);
    if (!decoded.has_value()) {
      ++errors;
      EXPECT_LE(decoded.error().offset, bytes.size());
      EXPECT_FALSE(decoded.error().message.empty());
    }
  }
  // Guards against a test that checks nothing, as it would if no damage ever led to an error.
  EXPECT_GT(errors, 0u);
}

}  // namespace
}  // namespace vellumor
