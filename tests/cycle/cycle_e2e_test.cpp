// The agent on the scripted graph: what its cycles write on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fstream>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor {
namespace {

using testing_support::ChildProcess;
using testing_support::Clock;
using testing_support::Output;

// The scripted agent playing `script`, its progress followed through the scripted graph's call log.
class AgentChild {
 public:
  // Members are initialized in the order of their declaration, and launch() reads script_ and
  // log_, so process_ has to stay declared last. It is also destroyed first, before the directory
  // whose files the agent uses.
  AgentChild(const std::string& script, const std::vector<std::string>& args, Output out = Output::Pipe)
      : script_(dir_.write("script.json", script)), log_(dir_ / "calls.log"), process_(launch(args, out)) {}

  // Waits until the agent has listed the graph `count` times, that is until cycle `count - 1` has
  // written all its records. False after the deadline, or when the agent has ended.
  bool wait_for_cycles(std::size_t count) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (listings() < count) {
      // The wait of up to 5 ms is also the pause between two looks at the log, and it notices an
      // agent that has ended, so a crash fails the test without using up the 20 seconds.
      if (Clock::now() > give_up || process_.wait(Clock::now() + std::chrono::milliseconds(5))) return false;
    }
    return true;
  }

  ChildProcess& process() { return process_; }

 private:
  testing_support::Launch launch(const std::vector<std::string>& args, Output out) const {
    testing_support::Launch launch =
        testing_support::scripted_agent(script_, args, {"RCL_LITE_CALL_LOG=" + log_});
    launch.out = out;
    return launch;
  }

  std::size_t listings() const {
    // The log is read anew from its start at each call. While the agent has not created it yet,
    // the stream yields no lines and the count is 0.
    std::ifstream log(log_);
    std::size_t count = 0;
    // The whole line must match, so other calls in the log do not count; the comparison adds 1 or
    // 0.
    for (std::string line; std::getline(log, line);) count += line == "rcl_get_node_names_with_enclaves";
    return count;
  }

  testing_support::TempDir dir_;
  std::string script_;
  std::string log_;
  ChildProcess process_;
};

// The lines of the text; every one must end in exactly one line feed and be a record.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  // EXPECT is used because ASSERT needs a function returning void. Text behind the last line feed
  // is reported here but not put into the result.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "output ends inside a line";
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
    EXPECT_TRUE(lines.back().starts_with("{\"ts\":") && lines.back().ends_with("}")) << lines.back();
  }
  return lines;
}

// A line without its `{"ts":N,` start, and N.
std::string without_ts(const std::string& line) { return "{" + line.substr(line.find(',') + 1); }
// Six characters stand before the number: in {"ts":42,"type" the comma is at 8, so 8 - 6 = 2
// digits are read.
std::uint64_t ts_of(const std::string& line) { return std::stoull(line.substr(6, line.find(',') - 6)); }

// A fragment to be placed inside an endpoint object: it closes its own braces but not the
// endpoint's, which the user of the fragment adds. The long durations are 9223372036854775807
// nanoseconds, the largest signed 64-bit value.
constexpr const char* kQos =
    R"("qos_profile":{"history":"KeepLast","depth":10,"reliability":"Reliable","durability":"Volatile",)"
    R"("deadline":{"secs":9223372036,"nanos":854775807},"lifespan":{"secs":9223372036,"nanos":854775807},)"
    R"("liveliness":"Automatic","liveliness_lease_duration":{"secs":9223372036,"nanos":854775807}})";

// The scripts below do not list the agent's own node, yet the first cycle reports it along with
// the scripted ones, so expected line counts have to include it.
constexpr const char* kAgentNode =
    R"({"type":"node_added","name":"tarnwick","namespace":"/_discovery","properties":{"enclave":"/",)"
    R"("publishers":{"/rosout":"rcl_interfaces/msg/Log"},"subscribers":{},"clients":{},"services":{}}})";

// Comes from the agent's own publisher. Its depth, durability and lifespan differ from kQos, so
// the profile is written out.
constexpr const char* kAgentRosout =
    R"({"type":"topic_added","name":"/rosout","properties":{"types":["rcl_interfaces/msg/Log"],)"
    R"("publishers":[{"node_name":"tarnwick","node_namespace":"/_discovery","topic_type":"rcl_interfaces/msg/Log",)"
    R"("qos_profile":{"history":"KeepLast","depth":1000,"reliability":"Reliable","durability":"TransientLocal",)"
    R"("deadline":{"secs":9223372036,"nanos":854775807},"lifespan":{"secs":10,"nanos":0},)"
    R"("liveliness":"Automatic","liveliness_lease_duration":{"secs":9223372036,"nanos":854775807}}}],)"
    R"("subscribers":[]}})";

// The argument is inserted as raw JSON and must be a complete object, "{}" for a node without
// publishers.
std::string talker_added(const std::string& publishers) {
  return R"({"type":"node_added","name":"talker","namespace":"/","properties":{"enclave":"/","publishers":)" +
         publishers + R"(,"subscribers":{},"clients":{},"services":{}}})";
}

// The first piece has to be a std::string, since kQos is a plain pointer and cannot be added to a
// literal.
const std::string kChatterAdded =
    std::string(R"({"type":"topic_added","name":"/chatter","properties":{"types":["std_msgs/msg/String"],)") +
    R"("publishers":[{"node_name":"talker","node_namespace":"/","topic_type":"std_msgs/msg/String",)" + kQos +
    R"(}],"subscribers":[]}})";

// A single state, so the graph never changes. The talker is given by name alone; its publisher in
// the expected record comes from the topic's entry.
constexpr const char* kTalkerGraph = R"({"states": [{
  "nodes": ["/talker", {"name": "adder", "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}],
  "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}],
  "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}]})";

std::vector<std::string> without_ts(const std::vector<std::string>& lines) {
  std::vector<std::string> stripped;
  for (const std::string& line : lines) stripped.push_back(without_ts(line));
  return stripped;
}

// Milliseconds since the epoch on the system clock, to be comparable with the "ts" of a record; a
// steady clock has another starting point.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(CycleEndToEnd, FirstCycleReportsTheWholeGraphWithOneTimestamp) {
  std::uint64_t before = now_ms();
  AgentChild agent(kTalkerGraph, {"-i", "20"});
  // Two listings are needed for one cycle: the second shows that the first has finished writing.
  ASSERT_TRUE(agent.wait_for_cycles(2)) << agent.process().error_text();
  std::vector<std::string> lines = split_lines(agent.process().take_output());
  std::uint64_t after = now_ms();

  // The order is part of the check: nodes as scripted with the agent's own behind them, then
  // topics, then services.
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
  // The stamp may lie up to 1000 ms outside the measured span. The slack is added on both sides,
  // which keeps the unsigned values from going below zero.
  EXPECT_GE(ts_of(lines[0]) + 1000, before);
  EXPECT_LE(ts_of(lines[0]), after + 1000);
}

TEST(CycleEndToEnd, CyclesWithoutChangeWriteNothing) {
  AgentChild agent(kTalkerGraph, {"-i", "1"});
  ASSERT_TRUE(agent.wait_for_cycles(2)) << agent.process().error_text();
  // Talker, adder, the agent's node, two topics and one service. Taking the output here also
  // empties it, so the check below sees later cycles alone.
  EXPECT_EQ(split_lines(agent.process().take_output()).size(), 6u);
  // The sixth listing means that cycles 0 to 4 are complete, four of them after the first report.
  ASSERT_TRUE(agent.wait_for_cycles(6)) << agent.process().error_text();
  EXPECT_EQ(agent.process().take_output(), "");
}

// A node whose publishers change is reported by another node_added with its new properties, not by
// a record type of its own. The explicit empty list in the first state makes that change visible.
TEST(CycleEndToEnd, NodeThatStartsPublishingGivesNodeAddedThenTopicAdded) {
  AgentChild agent(R"({"states": [
      {"nodes": [{"name": "talker", "publishers": []}]},
      {"nodes": ["/talker"],
       "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}]}]})",
                   {"-i", "1"});
  ASSERT_TRUE(agent.wait_for_cycles(4)) << agent.process().error_text();
  std::vector<std::string> lines = split_lines(agent.process().take_output());
  // An ASSERT, because the lines below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u);  // the first cycle: talker, agent, /rosout; then the change
  EXPECT_EQ(without_ts(lines[0]), talker_added("{}"));
  EXPECT_EQ(without_ts(lines[3]), talker_added(R"({"/chatter":"std_msgs/msg/String"})"));
  EXPECT_EQ(without_ts(lines[4]), kChatterAdded);
  // Both records come from the same cycle and so share its timestamp.
  EXPECT_EQ(ts_of(lines[3]), ts_of(lines[4]));
  EXPECT_GE(ts_of(lines[3]), ts_of(lines[0]));
}

TEST(CycleEndToEnd, IntervalZeroRunsCyclesBackToBack) {
  // The talker comes and goes in every state, then stays away.
  AgentChild agent(R"({"states": [{"nodes": ["/talker"]}, {"nodes": []}, {"nodes": ["/talker"]},
                                  {"nodes": []}, {"nodes": ["/talker"]}, {"nodes": []}]})",
                   {"-i", "0"});
  // Eight listings complete seven cycles, one more than there are states, so the last removal has
  // been written.
  ASSERT_TRUE(agent.wait_for_cycles(8)) << agent.process().error_text();
  std::vector<std::string> lines = without_ts(split_lines(agent.process().take_output()));
  const std::string added = talker_added("{}");
  const std::string removed = R"({"type":"node_removed","name":"talker","namespace":"/"})";
  std::vector<std::string> talker_lines;
  for (const std::string& line : lines) {
    // Drops the agent's own node and /rosout, which are reported too but do not belong to the
    // sequence under test.
    if (line == added || line == removed) talker_lines.push_back(line);
  }
  EXPECT_EQ(talker_lines, (std::vector<std::string>{added, removed, added, removed, added, removed}));
}

// Status 101 shows that the agent ended by itself, not by the SIGPIPE that such a write raises by
// default. The report is searched for its ending, as the text before it is not fixed here.
TEST(CycleEndToEnd, ReaderGoneEndsTheAgentWithTheBrokenPipeReport) {
  AgentChild agent(kTalkerGraph, {"-i", "1"}, Output::PipeWithoutReader);
  EXPECT_EQ(agent.process().wait(), testing_support::exited(101));
  std::string report = agent.process().error_text();
  EXPECT_NE(report.find(R"(: Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })"), std::string::npos)
      << report;
}

// The talker comes and goes, so several cycles have records to write. With the descriptor closed
// these writes count as done: the agent goes on listing the graph, stays alive and reports no
// error.
TEST(CycleEndToEnd, StandardOutputClosedAtStartTheAgentRunsOn) {
  AgentChild agent(R"({"states": [{"nodes": ["/talker"]}, {"nodes": []}, {"nodes": ["/talker"]}]})",
                   {"-i", "1"}, Output::Closed);
  ASSERT_TRUE(agent.wait_for_cycles(5)) << agent.process().error_text();
  EXPECT_TRUE(agent.process().running());
  EXPECT_EQ(agent.process().error_text(), "");
}

}  // namespace
}  // namespace vellumor
