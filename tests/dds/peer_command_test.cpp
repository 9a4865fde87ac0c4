/*
 * Checks, without any DDS, how text becomes the commands and node specs that a graph peer carries
 * out. The parsers return a value or an error text, and the tests compare the whole parsed value
 * with one built by hand, so a wrong field, default or endpoint order fails. Argument lists,
 * single command lines and QoS lists share the same vocabulary, and names are expanded during
 * parsing, so the results hold absolute names.
 */
#include "peer_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumor::graph_peer {
namespace {

// Starts from default_qos(), so an expectation spells out just the fields its QoS text changes.
dds::EndpointQos qos_with(void (*change)(dds::EndpointQos&)) {
  dds::EndpointQos qos = default_qos();
  change(qos);
  return qos;
}

TEST(PeerCommand, ParsesNodesWithEndpointsAndQos) {
  // The second "node" word closes /talker and starts /ns/x. Relative "chatter" lands in the node's
  // namespace as /ns/chatter, while "~/add" lands under the node itself as /ns/x/add.
  const auto parsed =
      parse_command_line({"node", "/talker", "pub", "/chatter", "std_msgs/msg/String", "node", "/ns/x",
                          "enclave=/secure", "sub", "chatter", "std_msgs/msg/String", "keep_all,best_effort",
                          "srv", "~/add", "ex/srv/Add", "cli", "/get", "ex/srv/Get"});
  ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
  const std::vector<NodeSpec> expected{
      NodeSpec{"talker",
               "/",
               "/",
               {EndpointSpec{EndpointRole::Publisher, "/chatter", "std_msgs/msg/String", default_qos()}}},
      NodeSpec{
          "x",
          "/ns",
          "/secure",
          {EndpointSpec{EndpointRole::Subscription, "/ns/chatter", "std_msgs/msg/String",
                        qos_with([](dds::EndpointQos& q) { q.history = 2, q.depth = 0, q.reliability = 2; })},
           EndpointSpec{EndpointRole::Server, "/ns/x/add", "ex/srv/Add", default_qos()},
           EndpointSpec{EndpointRole::Client, "/get", "ex/srv/Get", default_qos()}}}};
  EXPECT_EQ(*parsed.value, expected);
}

TEST(PeerCommand, ParsesEveryQosItem) {
  const auto qos = parse_qos(
      "keep_last=7,reliable,transient_local,deadline=1.5,lifespan=inf,manual_by_topic,lease=0.000000001");
  ASSERT_TRUE(qos.value.has_value()) << qos.error;
  // Durations are seconds and nanoseconds: 1.5 gives {1, 500000000}, and inf gives the largest
  // signed 64-bit nanosecond count, 9223372036854775807.
  EXPECT_EQ(*qos.value, (dds::EndpointQos{1, 7, 1, 1, {1, 500000000}, {9223372036, 854775807}, 3, {0, 1}}));
  // best_available is one nanosecond below inf, so the two stay distinct. Items left out keep
  // their defaults, here history 1 with depth 10.
  EXPECT_EQ(parse_qos("best_effort,volatile,automatic,deadline=best_available").value,
            (dds::EndpointQos{1, 10, 2, 2, {9223372036, 854775806}, {}, 1, {}}));
  EXPECT_EQ(parse_qos("manual_by_node").value->liveliness, 2);
}

TEST(PeerCommand, RefusesBadQosAndDurations) {
  // Nine decimals reach one nanosecond; a tenth is refused rather than rounded.
  for (const char* text : {"fast", "keep_last=x", "deadline=", "deadline=1.", "deadline=1.0000000001",
                           "lease=-1", "keep_all=3", ""}) {
    EXPECT_FALSE(parse_qos(text).value.has_value()) << text;
  }
}

TEST(PeerCommand, ParsesStandardInputCommands) {
  const NodeRef talker{"talker", "/"};
  const NodeRef deep{"n", "/a/b"};
  // Extra blanks and a trailing carriage return are ignored, and discovery-bytes falls back to
  // enclave "/" when none is given.
  const std::pair<const char*, Command> cases[] = {
      {"node /n pub /t p/msg/T",
       AddNode{NodeSpec{"n", "/", "/", {{EndpointRole::Publisher, "/t", "p/msg/T", default_qos()}}}}},
      {"add /talker sub /t p/msg/T",
       AddEndpoints{talker, {{EndpointRole::Subscription, "/t", "p/msg/T", default_qos()}}}},
      {"del /talker", RemoveNode{talker}},
      {"del talker", RemoveNode{talker}},
      {"del /a/b/n pub t", RemoveEndpoint{deep, EndpointRole::Publisher, "/a/b/t"}},
      {"  del /talker   srv /s \r", RemoveEndpoint{talker, EndpointRole::Server, "/s"}},
      {"discovery-bytes 000100ff", PublishDiscoveryBytes{"/", {0x00, 0x01, 0x00, 0xff}}},
      {"discovery-bytes /e 00", PublishDiscoveryBytes{"/e", {0x00}}},
      {"quit", Quit{}},
      {"matches", Matches{}},
  };
  for (const auto& [line, command] : cases) {
    const auto parsed = parse_command(line);
    ASSERT_TRUE(parsed.value.has_value()) << line << ": " << parsed.error;
    EXPECT_EQ(*parsed.value, command) << line;
  }
  // A blank line yields neither a command nor an error, which lets a caller skip it silently;
  // malformed lines must carry an error text.
  EXPECT_FALSE(parse_command("   ").value.has_value());
  EXPECT_TRUE(parse_command("   ").error.empty());
}

TEST(PeerCommand, RefusesMalformedCommands) {
  // Hex needs whole pairs of valid digits, so both "0" and "zz" fail.
  for (const char* line :
       {"jump", "node", "node /n pub /t", "add /n", "add /n node /m", "del /n pub", "del /n x /t",
        "discovery-bytes 0", "discovery-bytes zz", "matches /n", "node /n sub /t p/msg/T nonsense_qos"}) {
    const auto parsed = parse_command(line);
    EXPECT_FALSE(parsed.value.has_value()) << line;
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
  // An endpoint needs a preceding "node" to belong to.
  EXPECT_FALSE(parse_command_line({"pub", "/t", "p/msg/T"}).value.has_value());
}

TEST(PeerCommand, ExpandsNamesLikeRcl) {
  // The root namespace must not double the slash: "rel" in "/" becomes "/rel", not "//rel".
  const std::tuple<const char*, NodeRef, const char*> cases[] = {
      {"/abs", NodeRef{"n", "/ns"}, "/abs"},    {"rel", NodeRef{"n", "/ns"}, "/ns/rel"},
      {"rel", NodeRef{"n", "/"}, "/rel"},       {"~/priv", NodeRef{"n", "/ns"}, "/ns/n/priv"},
      {"~/priv", NodeRef{"n", "/"}, "/n/priv"},
  };
  for (const auto& [name, node, expanded] : cases) EXPECT_EQ(expand_name(name, node), expanded) << name;
  // The last slash separates namespace from name; a bare name belongs to "/".
  EXPECT_EQ(split_node_name("/a/b/c"), (NodeRef{"c", "/a/b"}));
  EXPECT_EQ(split_node_name("/c"), (NodeRef{"c", "/"}));
  EXPECT_EQ(split_node_name("c"), (NodeRef{"c", "/"}));
}

}  // namespace
}  // namespace vellumor::graph_peer
