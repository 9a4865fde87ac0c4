// What the agent does when its reader misbehaves, and when it is told to stop:
// a stalled reader blocks it and loses nothing; a reader that goes away ends
// it with the broken-pipe report and status 101; a reader that was never there
// does not stop it; SIGINT and SIGTERM end it at once without a report.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor::hostile {
namespace {

using nlohmann::json;
using testing_support::ChildProcess;
using testing_support::scripted_agent;

constexpr std::size_t kTopics = 2000;

// kTopics topics that appear and vanish every cycle, and a marker node that
// tells the cycles apart: a cycle writes one marker node_added and kTopics
// topic records (the first cycle also the agent's own node and /rosout).
std::string churn_script(const testing_support::TempDir& dir) {
  json topics = json::array();
  for (std::size_t i = 0; i < kTopics; ++i)
    topics.push_back({{"name", "/t" + std::to_string(i)}, {"types", {"T"}}});
  json a = {{"nodes", {"/marker/tick_a"}}, {"topics", topics}};
  json b = {{"nodes", {"/marker/tick_b"}}};
  return dir.write("script.json", json{{"loop", true}, {"states", {a, b}}}.dump());
}

class OutputFault : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  std::string script_ = churn_script(dir_);
};

bool is_marker_added(const json& record) {
  return record["type"] == "node_added" && record["namespace"] == "/marker";
}

bool is_churned_topic(const json& record) {
  const std::string type = record["type"];
  return (type == "topic_added" || type == "topic_removed") && record["name"] != "/rosout";
}

// Reads the stream cycle by cycle and checks that each cycle after the first
// marker holds every topic record: none lost, none doubled.
struct CycleReader {
  // Reads on until `cycles` more cycles are complete.
  void read(ChildProcess& agent, int cycles) {
    const int until = completed + cycles;
    while (completed < until) {
      auto line = agent.read_line();
      ASSERT_TRUE(line.has_value()) << agent.error_text();
      json record = json::parse(*line);
      if (is_marker_added(record)) {
        if (started) {
          EXPECT_EQ(topics, kTopics) << "in cycle " << completed;
          ++completed;
        }
        started = true;
        topics = 0;
      } else if (started && is_churned_topic(record)) {
        ++topics;
      }
    }
  }

  bool started = false;
  int completed = 0;
  std::size_t topics = 0;
};

TEST_F(OutputFault, StalledReaderBlocksTheAgentWhichLosesNothingAndResumes) {
  ChildProcess agent(scripted_agent(script_, {"-i", "0"}));
  CycleReader cycles;
  cycles.read(agent, 3);
  // The reader stops: the pipe fills and the agent waits in its write.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rss_before = agent.memory_kib();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(agent.running());
  EXPECT_LE(agent.memory_kib(), rss_before + 1024) << "the agent buffers output while blocked";
  cycles.read(agent, 6);  // the cycle cut by the stall included
  EXPECT_TRUE(agent.running());
}

TEST_F(OutputFault, ReaderGoneEndsTheAgentWithTheBrokenPipeReport) {
  for (const char* format : {"json", "bitcode"}) {
    ChildProcess agent(scripted_agent(script_, {"-i", "0", "-f", format}));
    if (std::string(format) == "json") {
      ASSERT_TRUE(agent.read_line().has_value());
    } else {
      ASSERT_TRUE(agent.read_frame().has_value());
    }
    agent.close_output();
    EXPECT_EQ(agent.wait(), testing_support::exited(101));
    const std::string report = agent.error_text();
    EXPECT_NE(report.find("an operation that was expected to succeed returned an error: Os { code: 32, "
                          "kind: BrokenPipe"),
              std::string::npos)
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
  }
}

TEST_F(OutputFault, NoStandardOutputAtAllTheAgentRunsOn) {
  testing_support::Launch launch = scripted_agent(script_, {"-i", "0"});
  launch.out = testing_support::Output::Closed;
  ChildProcess agent(launch);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(agent.running()) << agent.error_text();
  EXPECT_EQ(agent.error_text(), "");
}

class Signals : public OutputFault, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheAgentAtOnceWithoutReport) {
  ChildProcess agent(scripted_agent(script_, {"-i", "0"}));
  CycleReader().read(agent, 1);
  agent.send(GetParam());
  EXPECT_EQ(agent.wait(), testing_support::killed_by(GetParam()));
  EXPECT_EQ(agent.error_text(), "");
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, Signals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& row) { return row.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
}  // namespace vellumor::hostile
