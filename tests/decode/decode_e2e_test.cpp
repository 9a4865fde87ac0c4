// The agent on a scripted graph, once with -f json and once with -f bitcode
// piped through vellumor-decode: the same lines, apart from the timestamps.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>

#include "support/child_process.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor {
namespace {

// Nodes joining (one with a non-ASCII enclave, one type with a control byte),
// endpoints with several QoS profiles, a service and a client; then some of it leaves.
constexpr const char* kScript = R"({"states": [
  {"nodes": ["/talker", {"name": "listener", "namespace": "/demo", "enclave": {"hex": "2f636166c3a9"},
                         "clients": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}],
   "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}],
               "subscriptions": [{"node": "listener", "namespace": "/demo", "type": {"hex": "6d73672f01"},
                                  "qos": {"reliability": 2, "depth": 5, "deadline": [1, 500000000]}}]}],
   "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]},
  {"nodes": ["/talker"],
   "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}]},
  {"nodes": []}
]})";

using testing_support::Clock;

// What the agent writes in `format` on the script in two seconds; it runs until it is stopped, and
// the script is played out long before.
std::string agent_output(const std::string& script, const std::string& format) {
  testing_support::ChildProcess agent(testing_support::scripted_agent(script, {"-i", "20", "-f", format}));
  EXPECT_FALSE(agent.wait(Clock::now() + std::chrono::seconds(2)).has_value()) << "the agent ended early";
  agent.send(SIGTERM);
  const testing_support::Finished run = agent.finish();
  EXPECT_EQ(run.exit, testing_support::killed_by(SIGTERM)) << run.err;
  return run.out;
}

std::string without_ts(const std::string& lines) {
  return std::regex_replace(lines, std::regex("^\\{\"ts\":[0-9]+,", std::regex::multiline), "{\"ts\":0,");
}

TEST(DecodeEndToEnd, BitcodeThroughTheDecoderGivesTheJsonLines) {
  const testing_support::TempDir dir;
  const std::string script = dir.write("graph.json", kScript);
  const std::string json = agent_output(script, "json");
  testing_support::Launch decode;
  decode.argv = {testing_support::built("tools/vellumor-decode/vellumor-decode"),
                 dir.write("out.bin", agent_output(script, "bitcode"))};
  const testing_support::Finished decoded = testing_support::run_to_end(decode);
  EXPECT_EQ(decoded.exit, testing_support::exited(0)) << decoded.err;
  EXPECT_NE(json.find("\"type\":\"topic_added\",\"name\":\"/chatter\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"type\":\"node_removed\""), std::string::npos) << json;
  EXPECT_EQ(without_ts(decoded.out), without_ts(json));
}

}  // namespace
}  // namespace vellumor
