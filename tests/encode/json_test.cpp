/*
 * Compares the JSON text of event records with the exact expected characters, so member order,
 * spacing and number format are all fixed. A table holds records of the different event kinds, and
 * a second table runs strings that need escaping, or must not be escaped, through a record,
 * through encode_json_string alone and at shifting positions. Single tests cover the policy names,
 * all 256 byte values, number lengths and map order. The encoder appends to a caller's string,
 * which is why the json helper starts from an empty one.
 */
#include "encode/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vellumor {
namespace {

constexpr std::uint64_t kTs = 1718000000123;

std::string json(const EventRecord& record) {
  std::string out;
  encode_json(record, out);
  return out;
}

// The elements of an initializer_list are const, so the strings are copied here, not moved. The
// pairs go in as listed, and the test on map order relies on that.
NameTypeMap name_types(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  NameTypeMap map;
  for (const auto& [name, type] : pairs) map.insert_or_assign(name, type);
  return map;
}

EndpointInfo talker_endpoint() {
  QosProfile qos{QosHistory::KeepLast, 10,         QosReliability::Reliable, QosDurability::Volatile,
                 Duration{},           Duration{}, QosLiveliness::Automatic, Duration{}};
  return EndpointInfo{"talker", "/", "std_msgs/msg/String", qos};
}

// The text is a C string, and comparing it with the std::string that json returns compares
// characters, not pointers. It ends at its first NUL, so an expected text here can't contain one.
struct JsonCase {
  const char* name;
  EventRecord record;
  const char* text;
};

class JsonExample : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonExample, ByteForByte) { EXPECT_EQ(json(GetParam().record), GetParam().text); }

// The long expected texts are split into adjacent raw literals, which the language joins with
// nothing in between. A space or line break added inside one of them becomes part of the expected
// output.
INSTANTIATE_TEST_SUITE_P(
    OneOfEachKind, JsonExample,
    ::testing::Values(
        JsonCase{"Ping", {kTs, Ping{}}, R"({"ts":1718000000123,"type":"ping"})"},
        JsonCase{
            "NodeAdded",
            {kTs,
             NodeAdded{"talker", "/",
                       NodeProperties{"/", name_types({{"/chatter", "std_msgs/msg/String"}}), {}, {}, {}}}},
            R"({"ts":1718000000123,"type":"node_added","name":"talker","namespace":"/","properties":{)"
            R"("enclave":"/","publishers":{"/chatter":"std_msgs/msg/String"},"subscribers":{},"clients":{},)"
            R"("services":{}}})"},
        JsonCase{"NodeRemoved",
                 {kTs, NodeRemoved{"talker", "/"}},
                 R"({"ts":1718000000123,"type":"node_removed","name":"talker","namespace":"/"})"},
        JsonCase{
            "TopicAdded",
            {kTs, TopicAdded{"/chatter", TopicProperties{{"std_msgs/msg/String"}, {talker_endpoint()}, {}}}},
            R"({"ts":1718000000123,"type":"topic_added","name":"/chatter","properties":{"types":)"
            R"(["std_msgs/msg/String"],"publishers":[{"node_name":"talker","node_namespace":"/",)"
            R"("topic_type":"std_msgs/msg/String","qos_profile":{"history":"KeepLast","depth":10,)"
            R"("reliability":"Reliable","durability":"Volatile","deadline":{"secs":0,"nanos":0},)"
            R"("lifespan":{"secs":0,"nanos":0},"liveliness":"Automatic","liveliness_lease_duration":)"
            R"({"secs":0,"nanos":0}}}],"subscribers":[]}})"},
        JsonCase{"TopicRemoved",
                 {kTs, TopicRemoved{"/chatter"}},
                 R"({"ts":1718000000123,"type":"topic_removed","name":"/chatter"})"},
        JsonCase{"ServiceAdded",
                 {kTs, ServiceAdded{"/talker/list_parameters", {{"rcl_interfaces/srv/ListParameters"}}}},
                 R"({"ts":1718000000123,"type":"service_added","name":"/talker/list_parameters",)"
                 R"("properties":{"types":["rcl_interfaces/srv/ListParameters"]}})"},
        JsonCase{"ServiceRemoved",
                 {kTs, ServiceRemoved{"/talker/list_parameters"}},
                 R"({"ts":1718000000123,"type":"service_removed","name":"/talker/list_parameters"})"},
        JsonCase{"PingAtZero", {0, Ping{}}, R"({"ts":0,"type":"ping"})"},
        JsonCase{"LargestTimestamp",
                 {std::numeric_limits<std::uint64_t>::max(), Ping{}},
                 R"({"ts":18446744073709551615,"type":"ping"})"},
        JsonCase{"EmptyNodeAndServiceAndTypes",
                 {5, NodeAdded{"", "", NodeProperties{}}},
                 R"({"ts":5,"type":"node_added","name":"","namespace":"","properties":{"enclave":"",)"
                 R"("publishers":{},"subscribers":{},"clients":{},"services":{}}})"},
        JsonCase{"EmptyTopic",
                 {5, TopicAdded{"/t", TopicProperties{}}},
                 R"({"ts":5,"type":"topic_added","name":"/t","properties":{"types":[],"publishers":[],)"
                 R"("subscribers":[]}})"},
        JsonCase{"ListsAndMapsWithSeveralElements",
                 {5, ServiceAdded{"/s", {{"A", "B", "C"}}}},
                 R"({"ts":5,"type":"service_added","name":"/s","properties":{"types":["A","B","C"]}})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(EncodeJson, EveryQosSpellingAndLargestNumbers) {
  // The largest 64-bit value must come out digit for digit. A detour through a double would break
  // it, because doubles hold integers exactly only up to 2^53.
  constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
  QosProfile qos{QosHistory::KeepAll,           kMax64,
                 QosReliability::BestAvailable, QosDurability::TransientLocal,
                 Duration{kMax64, 999'999'999}, Duration{1, 2},
                 QosLiveliness::ManualByTopic,  Duration{7, 0}};
  // The endpoint sits among the subscribers this time, with publishers left empty, so the list
  // that the table's topic leaves empty is covered too.
  TopicProperties props{{"T"}, {}, {EndpointInfo{"n", "/ns", "T", qos}}};
  EXPECT_EQ(json({1, TopicAdded{"/t", props}}),
            R"({"ts":1,"type":"topic_added","name":"/t","properties":{"types":["T"],"publishers":[],)"
            R"("subscribers":[{"node_name":"n","node_namespace":"/ns","topic_type":"T","qos_profile":{)"
            R"("history":"KeepAll","depth":18446744073709551615,"reliability":"BestAvailable",)"
            R"("durability":"TransientLocal","deadline":{"secs":18446744073709551615,"nanos":999999999},)"
            R"("lifespan":{"secs":1,"nanos":2},"liveliness":"ManualByTopic",)"
            R"("liveliness_lease_duration":{"secs":7,"nanos":0}}}]}})");
}

// The member's text in the QoS object, e.g. `"history":"KeepAll"`.
std::string qos_member(const QosProfile& qos, std::string_view member) {
  // Every name in the record is empty, so the search below can only hit a member name and never a
  // value that happens to look like one.
  std::string text = json({0, TopicAdded{"", {{}, {EndpointInfo{"", "", "", qos}}, {}}}});
  // The quotes and the colon belong to the search text: without them "liveliness" would also match
  // the start of "liveliness_lease_duration".
  std::size_t start = text.find("\"" + std::string(member) + "\":");
  // The cut ends before the next comma or closing brace, which suits members with a plain value; a
  // duration would be cut inside its own object. A member that isn't found leaves start at npos,
  // and substr then throws std::out_of_range.
  return text.substr(start, text.find_first_of(",}", start) - start);
}

TEST(EncodeJson, PolicySpellingsInMemberOrder) {
  // These arrays are indexed by the numeric value of the enumerators, so their order must follow
  // the enums. The loops run to the kQos...Count constants, not to the array sizes, so a new
  // enumerator needs its name here as well.
  const char* histories[] = {"KeepAll", "KeepLast", "SystemDefault", "Unknown"};
  const char* reliabilities[] = {"BestEffort", "Reliable", "SystemDefault", "BestAvailable", "Unknown"};
  const char* durabilities[] = {"TransientLocal", "Volatile", "SystemDefault", "BestAvailable", "Unknown"};
  const char* livelinesses[] = {"Automatic",     "ManualByNode",  "ManualByTopic",
                                "SystemDefault", "BestAvailable", "Unknown"};
  auto quoted = [](const char* member, const char* name) {
    return std::string("\"") + member + "\":\"" + name + "\"";
  };
  // One profile serves all four loops. A policy keeps the last value of its loop, which does no
  // harm because each check reads a single member.
  QosProfile qos;
  for (std::uint8_t i = 0; i < kQosHistoryCount; ++i) {
    qos.history = static_cast<QosHistory>(i);
    EXPECT_EQ(qos_member(qos, "history"), quoted("history", histories[i]));
  }
  for (std::uint8_t i = 0; i < kQosReliabilityCount; ++i) {
    qos.reliability = static_cast<QosReliability>(i);
    EXPECT_EQ(qos_member(qos, "reliability"), quoted("reliability", reliabilities[i]));
  }
  for (std::uint8_t i = 0; i < kQosDurabilityCount; ++i) {
    qos.durability = static_cast<QosDurability>(i);
    EXPECT_EQ(qos_member(qos, "durability"), quoted("durability", durabilities[i]));
  }
  for (std::uint8_t i = 0; i < kQosLivelinessCount; ++i) {
    qos.liveliness = static_cast<QosLiveliness>(i);
    EXPECT_EQ(qos_member(qos, "liveliness"), quoted("liveliness", livelinesses[i]));
  }
}

// The raw text is a std::string because it may contain a NUL. The escaped text leaves out the
// surrounding quotation marks, which the tests add themselves.
struct EscapeCase {
  const char* name;
  std::string raw;
  std::string escaped;
};

class JsonEscape : public ::testing::TestWithParam<EscapeCase> {};

// Every string goes through the same escaping; the topic name shows it.
TEST_P(JsonEscape, TopicName) {
  std::string text = json({0, TopicRemoved{GetParam().raw}});
  EXPECT_EQ(text, R"({"ts":0,"type":"topic_removed","name":")" + GetParam().escaped + "\"}");
  // A raw line feed inside a string would spread one record over two lines; it has to appear as a
  // backslash and an n.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// A string alone is escaped as the records escape theirs, after what the buffer holds.
TEST_P(JsonEscape, StringAlone) {
  // The leading x proves that the function appends and leaves earlier content alone.
  std::string text = "x";
  encode_json_string(GetParam().raw, text);
  EXPECT_EQ(text, "x\"" + GetParam().escaped + "\"");
}

// Strings are scanned in words of up to eight bytes: put the byte at every
// position of strings of every length up to three words.
TEST_P(JsonEscape, AtEveryPositionOfStringsOfEveryLength) {
  // The padding letters never need escaping, so a difference comes from the case itself. With
  // before = 7 a one-byte case is the last byte of the first eight, and with before = 8 the first
  // byte of the next eight. Each case runs 12 * 12 = 144 strings.
  for (std::size_t before = 0; before < 12; ++before) {
    for (std::size_t after = 0; after < 12; ++after) {
      std::string raw = std::string(before, 'a') + GetParam().raw + std::string(after, 'z');
      std::string expected = std::string(before, 'a') + GetParam().escaped + std::string(after, 'z');
      EXPECT_EQ(json({0, TopicRemoved{raw}}), R"({"ts":0,"type":"topic_removed","name":")" + expected + "\"}")
          << before << " before, " << after << " after";
    }
  }
}

// NUL is built with a count because a literal "\0" converted to std::string would be empty. The
// delete character, the slash, UTF-8 sequences and bytes that are not valid UTF-8 must all come
// out unchanged. The last case puts four escapes side by side, with no plain byte between them to
// copy.
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonEscape,
    ::testing::Values(EscapeCase{"QuotationMark", "a\"b", R"(a\"b)"},
                      EscapeCase{"Backslash", "a\\b", R"(a\\b)"}, EscapeCase{"Backspace", "\b", R"(\b)"},
                      EscapeCase{"Tab", "\t", R"(\t)"}, EscapeCase{"LineFeed", "\n", R"(\n)"},
                      EscapeCase{"FormFeed", "\f", R"(\f)"}, EscapeCase{"CarriageReturn", "\r", R"(\r)"},
                      EscapeCase{"Nul", std::string(1, '\0'), R"(\u0000)"},
                      EscapeCase{"Byte01", "\x01", R"(\u0001)"}, EscapeCase{"Escape1B", "\x1b", R"(\u001b)"},
                      EscapeCase{"Byte1F", "\x1f", R"(\u001f)"}, EscapeCase{"Delete7F", "\x7f", "\x7f"},
                      EscapeCase{"Solidus", "/chatter", "/chatter"},
                      EscapeCase{"NonAscii", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80",
                                 "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
                      EscapeCase{"InvalidUtf8PassesThrough", "\xff\xfe\x80", "\xff\xfe\x80"},
                      EscapeCase{"Space", " ", " "},
                      EscapeCase{"SeveralInARow", "\"\\\n\x01", R"(\"\\\n\u0001)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(EncodeJson, EveryByteValue) {
  std::string raw;
  // An int counter is needed: an 8-bit one would wrap from 255 to 0 and the loop would never end.
  for (int byte = 0; byte < 256; ++byte) raw += static_cast<char>(byte);
  std::string expected =
      R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
      R"( !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~)";
  // Everything from 7F upwards is expected as is, byte by byte, with no check that the bytes form
  // valid UTF-8.
  for (int byte = 0x7f; byte < 256; ++byte) expected += static_cast<char>(byte);
  EXPECT_EQ(json({0, TopicRemoved{raw}}), R"({"ts":0,"type":"topic_removed","name":")" + expected + "\"}");
}

TEST(EncodeJson, NumbersInShortestDecimal) {
  // The values sit on both sides of a change in digit count, such as 99 and 100 or 9999 and 10000.
  // The last two have 20 digits, the most a 64-bit number can have.
  for (std::uint64_t value : {0ULL, 1ULL, 9ULL, 10ULL, 99ULL, 100ULL, 999ULL, 1000ULL, 9999ULL, 10000ULL,
                              123456789ULL, 10000000000000000000ULL, 18446744073709551615ULL}) {
    EXPECT_EQ(json({value, Ping{}}), "{\"ts\":" + std::to_string(value) + ",\"type\":\"ping\"}");
  }
}

TEST(EncodeJson, AppendsToWhatTheBufferHolds) {
  // Two calls on one buffer leave the records back to back as }{, so a caller that wants a
  // separator has to add it.
  std::string out = "prefix";
  encode_json({0, TopicRemoved{std::string(300, 'x')}}, out);
  encode_json({1, Ping{}}, out);
  EXPECT_EQ(out, "prefix{\"ts\":0,\"type\":\"topic_removed\",\"name\":\"" + std::string(300, 'x') +
                     "\"}{\"ts\":1,\"type\":\"ping\"}");
}

TEST(EncodeJson, NameTypeMapMembersInTheMapsOrder) {
  // The names are deliberately out of alphabetical order: /b stays before /a. The name /s" shows
  // that keys are escaped like any other string.
  NodeProperties props{"/", name_types({{"/b", "B"}, {"/a", "A"}}), name_types({{"/s\"", "S"}}),
                       name_types({{"/c", "C"}}), name_types({{"/v", "V"}, {"/w", "W"}})};
  EXPECT_EQ(json({2, NodeAdded{"n", "/", props}}),
            R"({"ts":2,"type":"node_added","name":"n","namespace":"/","properties":{"enclave":"/",)"
            R"("publishers":{"/b":"B","/a":"A"},"subscribers":{"/s\"":"S"},"clients":{"/c":"C"},)"
            R"("services":{"/v":"V","/w":"W"}}})");
}

}  // namespace
}  // namespace vellumor
