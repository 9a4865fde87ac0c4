// The agent on the scripted graph: what its cycles write on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cycle/agent_child.hpp"

namespace vellumor {
namespace {

using testing::AgentChild;
using testing::split_lines;
using testing::StandardOutput;
using testing::ts_of;
using testing::without_ts;

constexpr const char* kQos =
    R"("qos_profile":{"history":"KeepLast","depth":10,"reliability":"Reliable","durability":"Volatile",)"
    R"("deadline":{"secs":9223372036,"nanos":854775807},"lifespan":{"secs":9223372036,"nanos":854775807},)"
    R"("liveliness":"Automatic","liveliness_lease_duration":{"secs":9223372036,"nanos":854775807}})";

constexpr const char* kAgentNode =
    R"({"type":"node_added","name":"tarnwick","namespace":"/_discovery","properties":{"enclave":"/",)"
    R"("publishers":{"/rosout":"rcl_interfaces/msg/Log"},"subscribers":{},"clients":{},"services":{}}})";

constexpr const char* kAgentRosout =
    R"({"type":"topic_added","name":"/rosout","properties":{"types":["rcl_interfaces/msg/Log"],)"
    R"("publishers":[{"node_name":"tarnwick","node_namespace":"/_discovery","topic_type":"rcl_interfaces/msg/Log",)"
    R"("qos_profile":{"history":"KeepLast","depth":1000,"reliability":"Reliable","durability":"TransientLocal",)"
    R"("deadline":{"secs":9223372036,"nanos":854775807},"lifespan":{"secs":10,"nanos":0},)"
    R"("liveliness":"Automatic","liveliness_lease_duration":{"secs":9223372036,"nanos":854775807}}}],)"
    R"("subscribers":[]}})";

std::string talker_added(const std::string& publishers) {
  return R"({"type":"node_added","name":"talker","namespace":"/","properties":{"enclave":"/","publishers":)" +
         publishers + R"(,"subscribers":{},"clients":{},"services":{}}})";
}

const std::string kChatterAdded =
    std::string(R"({"type":"topic_added","name":"/chatter","properties":{"types":["std_msgs/msg/String"],)") +
    R"("publishers":[{"node_name":"talker","node_namespace":"/","topic_type":"std_msgs/msg/String",)" + kQos +
    R"(}],"subscribers":[]}})";

constexpr const char* kTalkerGraph = R"({"states": [{
  "nodes": ["/talker", {"name": "adder", "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}],
  "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}],
  "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}]})";

std::vector<std::string> without_ts(const std::vector<std::string>& lines) {
  std::vector<std::string> stripped;
  for (const std::string& line : lines) stripped.push_back(without_ts(line));
  return stripped;
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(CycleEndToEnd, FirstCycleReportsTheWholeGraphWithOneTimestamp) {
  std::uint64_t before = now_ms();
  AgentChild agent(kTalkerGraph, {"-i", "20"});
  ASSERT_TRUE(agent.wait_for_cycles(2)) << agent.standard_error();
  std::vector<std::string> lines = split_lines(agent.drain());
  std::uint64_t after = now_ms();

  EXPECT_EQ(
      without_ts(lines),
      (std::vector<std::string>{
          talker_added(R"({"/chatter":"std_msgs/msg/String"})"),
          R"({"type":"node_added","name":"adder","namespace":"/","properties":{"enclave":"/",)"
          R"("publishers":{},"subscribers":{},"clients":{},"services":{"/add":"example_interfaces/srv/AddTwoInts"}}})",
          kAgentNode, kChatterAdded, kAgentRosout,
          R"({"type":"service_added","name":"/add","properties":{"types":["example_interfaces/srv/AddTwoInts"]}})"}));
  ASSERT_FALSE(lines.empty());
  std::set<std::uint64_t> stamps;
  for (const std::string& line : lines) stamps.insert(ts_of(line));
  EXPECT_EQ(stamps.size(), 1u) << "one timestamp per cycle";
  EXPECT_GE(ts_of(lines[0]) + 1000, before);
  EXPECT_LE(ts_of(lines[0]), after + 1000);
}

TEST(CycleEndToEnd, CyclesWithoutChangeWriteNothing) {
  AgentChild agent(kTalkerGraph, {"-i", "1"});
  ASSERT_TRUE(agent.wait_for_cycles(2)) << agent.standard_error();
  EXPECT_EQ(split_lines(agent.drain()).size(), 6u);
  ASSERT_TRUE(agent.wait_for_cycles(6)) << agent.standard_error();
  EXPECT_EQ(agent.drain(), "");
}

TEST(CycleEndToEnd, NodeThatStartsPublishingGivesNodeAddedThenTopicAdded) {
  AgentChild agent(R"({"states": [
      {"nodes": [{"name": "talker", "publishers": []}]},
      {"nodes": ["/talker"],
       "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}]}]})",
                   {"-i", "1"});
  ASSERT_TRUE(agent.wait_for_cycles(4)) << agent.standard_error();
  std::vector<std::string> lines = split_lines(agent.drain());
  ASSERT_EQ(lines.size(), 5u);  // the first cycle: talker, agent, /rosout; then the change
  EXPECT_EQ(without_ts(lines[0]), talker_added("{}"));
  EXPECT_EQ(without_ts(lines[3]), talker_added(R"({"/chatter":"std_msgs/msg/String"})"));
  EXPECT_EQ(without_ts(lines[4]), kChatterAdded);
  EXPECT_EQ(ts_of(lines[3]), ts_of(lines[4]));
  EXPECT_GE(ts_of(lines[3]), ts_of(lines[0]));
}

TEST(CycleEndToEnd, IntervalZeroRunsCyclesBackToBack) {
  // The talker comes and goes in every state, then stays away.
  AgentChild agent(R"({"states": [{"nodes": ["/talker"]}, {"nodes": []}, {"nodes": ["/talker"]},
                                  {"nodes": []}, {"nodes": ["/talker"]}, {"nodes": []}]})",
                   {"-i", "0"});
  ASSERT_TRUE(agent.wait_for_cycles(8)) << agent.standard_error();
  std::vector<std::string> lines = without_ts(split_lines(agent.drain()));
  const std::string added = talker_added("{}");
  const std::string removed = R"({"type":"node_removed","name":"talker","namespace":"/"})";
  std::vector<std::string> talker_lines;
  for (const std::string& line : lines) {
    if (line == added || line == removed) talker_lines.push_back(line);
  }
  EXPECT_EQ(talker_lines, (std::vector<std::string>{added, removed, added, removed, added, removed}));
}

TEST(CycleEndToEnd, ReaderGoneEndsTheAgentWithTheBrokenPipeReport) {
  AgentChild agent(kTalkerGraph, {"-i", "1"}, StandardOutput::PipeWithoutReader);
  EXPECT_EQ(agent.wait_exit(), 101);
  std::string report = agent.standard_error();
  EXPECT_NE(report.find(R"(: Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })"), std::string::npos)
      << report;
}

TEST(CycleEndToEnd, StandardOutputClosedAtStartTheAgentRunsOn) {
  AgentChild agent(R"({"states": [{"nodes": ["/talker"]}, {"nodes": []}, {"nodes": ["/talker"]}]})",
                   {"-i", "1"}, StandardOutput::Closed);
  ASSERT_TRUE(agent.wait_for_cycles(5)) << agent.standard_error();
  EXPECT_TRUE(agent.running());
  EXPECT_EQ(agent.standard_error(), "");
}

}  // namespace
}  // namespace vellumor
