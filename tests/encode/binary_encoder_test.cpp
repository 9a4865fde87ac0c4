/*
 * Pins the exact bytes that BinaryEncoder writes for event records. The table-driven test compares
 * whole records with hex strings put together from shared fragments, and separate tests cover
 * longer maps, endpoint columns, long names and non-ASCII text. One more test encodes the same
 * record with a fresh and a used encoder, to show that nothing carries over from earlier records.
 */
#include "encode/binary_encoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/binary_hex.hpp"
#include "encode/binary_records.hpp"

namespace vellumor {
namespace {

using namespace testing;

// kExampleTs, 1718000000123 or 0x19000C79C7B, as a 00 byte followed by its eight bytes, lowest
// first.
const std::string kTs = "00 7B 9C C7 00 90 01 00 00";
// A short string is one length byte and then its text: 08 for the eight bytes of "/chatter", and
// 13 (19 in decimal) for the type below.
const std::string kChatter = "08 2F 63 68 61 74 74 65 72";
const std::string kStringType = "13 73 74 64 5F 6D 73 67 73 2F 6D 73 67 2F 53 74 72 69 6E 67";
const std::string kTalker = "06 74 61 6C 6B 65 72";
const std::string kSlash = "01 2F";

std::string hex_text(std::string_view text) { return to_hex(bytes_of(text)); }

struct RecordCase {
  std::string name;
  EventRecord record;
  std::string expected;
  std::size_t size;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the whole record.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class BinaryEncoding : public ::testing::TestWithParam<RecordCase> {};

TEST_P(BinaryEncoding, WritesTheFixedBytes) {
  BinaryEncoder encoder;
  const auto bytes = encoder.encode_binary(GetParam().record);
  // The expected text goes through hex and back, so its spacing need not match what to_hex
  // produces.
  EXPECT_EQ(to_hex(bytes), to_hex(hex(GetParam().expected)));
  EXPECT_EQ(bytes.size(), GetParam().size);
}

// The ping cases step through the timestamp widths: 255 takes 06 and one byte, 256 takes 04 and
// two, 65536 takes 02 and four, 2^32 takes 00 and eight. The sizes are counted by hand as a second
// check: topic_removed is 9 for the timestamp, 1 for the kind and 9 for the name, 19 in all.
const RecordCase kCases[] = {
    {"ping", {kExampleTs, Ping{}}, kTs + " 00", 10},
    {"ping_at_zero", {0, Ping{}}, "06 00 00", 3},
    {"ping_at_255", {255, Ping{}}, "06 FF 00", 3},
    {"ping_at_256", {256, Ping{}}, "04 00 01 00", 4},
    {"ping_at_65536", {65536, Ping{}}, "02 00 00 01 00 00", 6},
    {"ping_at_2pow32", {4294967296, Ping{}}, "00 00 00 00 00 01 00 00 00 00", 10},
    {"topic_removed", {kExampleTs, TopicRemoved{"/chatter"}}, kTs + " 04 " + kChatter, 19},
    {"node_removed", {kExampleTs, NodeRemoved{"talker", "/"}}, kTs + " 02 " + kTalker + " " + kSlash, 19},
    {"service_removed",
     {kExampleTs, ServiceRemoved{"/talker/list_parameters"}},
     kTs + " 06 17 " + hex_text("/talker/list_parameters"),
     34},
    {"service_added", list_parameters_added(),
     kTs + " 05 17 " + hex_text("/talker/list_parameters") + " 01 21 " +
         hex_text("rcl_interfaces/srv/ListParameters"),
     69},
    {"node_added", talker_node_added(),
     kTs + " 01 " + kTalker + " " + kSlash + " " + kSlash + " 01 " + kChatter + " " + kStringType +
         " 00 00 00",
     54},
    {"topic_added", chatter_topic_added(),
     kTs + " 03 " + kChatter + " 01 " + kStringType + " 01 " + kTalker + " " + kSlash + " " + kStringType +
         " 01 06 0A 01 01 06 00 04 00 06 00 04 00 00 06 00 04 00 00",
     89},
    {"node_with_four_empty_maps",
     {kExampleTs, NodeAdded{"n", "/", NodeProperties{"/", {}, {}, {}, {}}}},
     kTs + " 01 01 6E " + kSlash + " " + kSlash + " 00 00 00 00",
     20},
    {"topic_without_endpoints",
     {kExampleTs, TopicAdded{"/t", TopicProperties{{}, {}, {}}}},
     kTs + " 03 02 2F 74 00 00 00",
     16},
};

INSTANTIATE_TEST_SUITE_P(WorkedExamples, BinaryEncoding, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

TEST(BinaryEncoding, ThreeServiceMapGivesItsLengthsAHeaderByte) {
  EventRecord record{kExampleTs, NodeAdded{"talker", "/", three_service_node()}};
  BinaryEncoder encoder;
  const std::string names = "/talker/describe_parameters/talker/get_parameters/talker/list_parameters";
  const std::string types =
      "rcl_interfaces/srv/DescribeParametersrcl_interfaces/srv/GetParametersrcl_interfaces/srv/"
      "ListParameters";
  ASSERT_EQ(names.size(), 72u);
  ASSERT_EQ(types.size(), 102u);
  // After the count 03, the name lengths 1B 16 17 (27+22+23=72) stand together before the joined
  // names, and the type lengths 25 20 21 (37+32+33=102) before the joined types. Each length run
  // starts with a 00 byte, which the one-entry map in node_added does not have.
  const std::string expected = kTs + " 01 " + kTalker + " " + kSlash + " " + kSlash +
                               " 00 00 00 03 00 1B 16 17 " + hex_text(names) + " 00 25 20 21 " +
                               hex_text(types);
  EXPECT_EQ(to_hex(encoder.encode_binary(record)), to_hex(hex(expected)));
}

TEST(BinaryEncoding, SixEndpointsOfDepthTenTakeTheOffsetForm) {
  TopicProperties properties{{"std_msgs/msg/String"}, std::vector<EndpointInfo>(6, talker_publisher()), {}};
  BinaryEncoder encoder;
  const auto bytes = encoder.encode_binary({kExampleTs, TopicAdded{"/chatter", properties}});
  const std::string text = to_hex(bytes);
  // The depth column (28) follows the six history indices, 1 each: 55 05.
  EXPECT_NE(text.find("55 05 06 09 0A 00"), std::string::npos) << text;
}

TEST(BinaryEncoding, BytesDependOnlyOnTheRecord) {
  const EventRecord node = talker_node_added();
  const EventRecord big{kExampleTs, NodeAdded{"other", "/ns", three_service_node()}};
  BinaryEncoder fresh;
  const auto first = fresh.encode_binary(node);  // valid until the encoder's next record
  const std::vector<std::uint8_t> expected(first.begin(), first.end());
  // The used encoder first takes a topic, a larger node and a ping, so content left over from any
  // of them would show up in the last record.
  BinaryEncoder reused;
  (void)reused.encode_binary(chatter_topic_added());
  (void)reused.encode_binary(big);
  (void)reused.encode_binary({kExampleTs, Ping{}});
  const auto again = reused.encode_binary(node);
  EXPECT_EQ(to_hex(again), to_hex(expected));
}

TEST(BinaryEncoding, LongNameTakesTheLongLengthPath) {
  const std::string name(255, 'n');
  BinaryEncoder encoder;
  const auto bytes = encoder.encode_binary({kExampleTs, TopicRemoved{name}});
  // The length 255 is written as FF and then 06 FF, the same two bytes that ping_at_255 has for
  // its timestamp.
  const auto head = hex(kTs + " 04 FF 06 FF");
  // Must hold before std::equal, which reads head.size() bytes from the output without checking
  // its end.
  ASSERT_EQ(bytes.size(), head.size() + 255);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST(BinaryEncoding, NonAsciiNamesKeepTheirBytes) {
  BinaryEncoder encoder;
  const auto bytes = encoder.encode_binary({kExampleTs, TopicRemoved{"/caf\xC3\xA9"}});
  // The length 06 counts bytes, not characters: four for "/caf" and two for the accented letter.
  EXPECT_EQ(to_hex(bytes), to_hex(hex(kTs + " 04 06 2F 63 61 66 C3 A9")));
}

}  // namespace
}  // namespace vellumor
