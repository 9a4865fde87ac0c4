// The view's problems: at every cycle of a recording the page is given the
// problems vellumor-check --at names for that cycle's moment, and on a live
// stream that goes quiet time runs on, so that a fault begins after its grace
// without another record.

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "diff/event.hpp"
#include "encode/json.hpp"
#include "health/problem_text.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor::testing {
namespace {

using nlohmann::json;
using testing_support::built;
using testing_support::ChildProcess;
using testing_support::Launch;
using testing_support::TempDir;

// Milliseconds; at() adds seconds times 1000 to it.
constexpr std::uint64_t kT0 = 1'797'000'000'000;
// Seconds and nanoseconds that together make 2^63 - 1 ns, the value ROS 2 uses for a duration
// without end.
constexpr Duration kInfinite{9223372036, 854775807};

QosProfile qos(QosReliability reliability) {
  QosProfile q;
  q.history = QosHistory::KeepLast;
  q.depth = 10;
  q.reliability = reliability;
  q.durability = QosDurability::Volatile;
  q.deadline = q.lifespan = q.liveliness_lease_duration = kInfinite;
  q.liveliness = QosLiveliness::Automatic;
  return q;
}

// One record carries the node's whole publisher and subscriber lists, which is why later records
// for the planner repeat its map subscription.
EventRecord node(std::uint64_t ts, const std::string& ns, const std::string& name,
                 std::vector<std::string> publishes, std::vector<std::string> subscribes) {
  NodeAdded added{name, ns, {}};
  added.properties.enclave = "/";
  for (const auto& t : publishes) added.properties.publishers.insert_or_assign(t, "std_msgs/msg/String");
  for (const auto& t : subscribes) added.properties.subscribers.insert_or_assign(t, "std_msgs/msg/String");
  return {ts, std::move(added)};
}

// Describes a topic with one publisher and one subscriber. The subscriber always asks for
// reliable, so offered alone decides whether the pair fits: BestEffort makes the fault and
// Reliable mends it.
EventRecord topic(std::uint64_t ts, const std::string& name, const std::string& ns,
                  const std::string& publisher, QosReliability offered, const std::string& subscriber) {
  TopicAdded added{name, {}};
  added.properties.types = {"std_msgs/msg/String"};
  added.properties.publishers.push_back({publisher, ns, "std_msgs/msg/String", qos(offered)});
  added.properties.subscribers.push_back(
      {subscriber, ns, "std_msgs/msg/String", qos(QosReliability::Reliable)});
  return {ts, std::move(added)};
}

std::string lines(const std::vector<EventRecord>& records) {
  std::string out;
  for (const EventRecord& record : records) {
    encode_json(record, out);
    out += '\n';
  }
  return out;
}

// A robot whose scan turns best effort against a reliable amcl at 2 s and is
// mended at 9 s, a second robot whose mapper leaves at 6 s, and quiet cycles
// between.
std::vector<EventRecord> faulty_robots() {
  auto at = [](double s) { return kT0 + static_cast<std::uint64_t>(s * 1000); };
  // The times never go backwards and fall on seven distinct moments, the least number of cycles
  // the first test accepts. The live test sends the first seven records and takes the fault's
  // start from index 6, the best effort scan, so a record inserted before that one shifts both.
  return {
      node(at(0), "/robot1", "lidar", {"/robot1/scan"}, {}),
      node(at(0), "/robot1", "amcl", {}, {"/robot1/scan"}),
      topic(at(0), "/robot1/scan", "/robot1", "lidar", QosReliability::Reliable, "amcl"),
      node(at(0), "/robot2", "mapper", {"/robot2/map"}, {}),
      node(at(0), "/robot2", "planner", {}, {"/robot2/map"}),
      topic(at(0), "/robot2/map", "/robot2", "mapper", QosReliability::Reliable, "planner"),
      topic(at(2), "/robot1/scan", "/robot1", "lidar", QosReliability::BestEffort, "amcl"),
      node(at(3.5), "/robot2", "planner", {"/robot2/plan"}, {"/robot2/map"}),
      {at(6), NodeRemoved{"mapper", "/robot2"}},
      {at(6), TopicRemoved{"/robot2/map"}},
      node(at(7.2), "/robot2", "planner", {"/robot2/plan", "/robot2/cmd"}, {"/robot2/map"}),
      topic(at(9), "/robot1/scan", "/robot1", "lidar", QosReliability::Reliable, "amcl"),
      node(at(12), "/robot2", "planner", {"/robot2/plan"}, {"/robot2/map"}),
  };
}

// Runs vellumor-view as a child and talks to it over HTTP. The constructor takes the port from the
// first line the child prints; check serving() before get(), because without such a line the port
// stays 0.
class Viewer {
 public:
  explicit Viewer(const Launch& launch) : process_(launch) {
    const auto line = process_.read_line();
    std::smatch match;
    if (line && std::regex_search(*line, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/"))) {
      port_ = std::stoi(match[1]);
    }
  }
  // A failed request marks the test as failed but does not stop it: with no response the caller
  // gets a null value, and a body that is not JSON makes parse throw.
  json get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60);
    const auto result = client.Get(path);
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? json::parse(result->body) : json{};
  }
  ChildProcess& process() { return process_; }
  [[nodiscard]] bool serving() const { return port_ > 0; }

 private:
  ChildProcess process_;
  int port_ = 0;
};

// Port 0 lets the system pick a free one, which Viewer then reads back from the output. The live
// test passes no file and feeds the viewer through its standard input.
Launch view_launch(std::vector<std::string> args) {
  Launch launch;
  launch.argv = {built("tools/vellumor-view/vellumor-view"), "--listen", "127.0.0.1:0"};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  return launch;
}

using Row = std::tuple<std::string, std::string, std::string, std::string>;  // severity, code, since, what

// The rows of vellumor-check's table.
std::set<Row> check_at(const std::string& file, std::uint64_t at, const std::vector<std::string>& flags) {
  Launch launch;
  launch.argv = {built("tools/vellumor-check/vellumor-check"), "--at", std::to_string(at)};
  launch.argv.insert(launch.argv.end(), flags.begin(), flags.end());
  launch.argv.push_back(file);
  const auto done = testing_support::run_to_end(launch);
  EXPECT_LE(done.exit.code, 1) << done.err;
  std::set<Row> rows;
  std::istringstream in(done.out);
  std::string line;
  while (std::getline(in, line)) {
    // Passes over what is not a table row; the length limit also keeps substr(28) below within the
    // string.
    if (line.starts_with("SEVERITY") || line.size() < 30 || line.find(" problem") != std::string::npos)
      continue;
    // For a cell of spaces alone the search gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
    const std::string rest = line.substr(28);
    // Severity fills columns 0 to 9 and code 10 to 27. The time and the message share the rest,
    // split at the first double space, so a single space does not end the time.
    const auto gap = rest.find("  ");
    rows.emplace(trim(line.substr(0, 10)), trim(line.substr(10, 18)), rest.substr(0, gap),
                 rest.substr(gap + 2));
  }
  return rows;
}

// Builds the same rows from the viewer's JSON, where began is a number that utc_text turns into
// the table's form. As sets, the two sides compare without regard to order.
std::set<Row> rows_of(const json& answer) {
  std::set<Row> rows;
  for (const json& p : answer["problems"]) {
    rows.emplace(p["severity"], p["code"], utc_text(p["began"]), p["detail"]["message"]);
  }
  return rows;
}

// Runs the recording under two graces and compares both tools at every cycle. The scan fault lasts
// from 2 s to 9 s and so outlives either grace: it begins at 3 s with a grace of 1 and at 6 s with
// a grace of 4.
TEST(ViewProblems, EveryCycleShowsWhatVellumorCheckFindsAtItsMoment) {
  TempDir dir;
  const std::string file = dir.write("robots.jsonl", lines(faulty_robots()));
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--grace", "1"}, {"--grace=4", "--ignore", "/robot2/*"}}) {
    std::vector<std::string> args = flags;
    args.push_back(file);
    Viewer viewer(view_launch(args));
    ASSERT_TRUE(viewer.serving());
    json status;
    // The cycle count is read only once the recording has ended. A reply without a boolean ended
    // makes get throw, which stops the test instead of polling on.
    while (!(status = viewer.get("/api/status"))["ended"].get<bool>()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int cycles = status["cycles"];
    ASSERT_GE(cycles, 7);
    int with_problems = 0, errors_counted = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      const json answer = viewer.get("/api/problems?cycle=" + std::to_string(cycle));
      ASSERT_EQ(answer["cycle"], cycle);
      const std::uint64_t at = answer["at"];
      EXPECT_EQ(rows_of(answer), check_at(file, at, flags)) << "cycle " << cycle << " at " << at;
      with_problems += answer["problems"].empty() ? 0 : 1;
      errors_counted += answer["counts"]["error"].get<int>();
      int counted = 0;
      for (const char* severity : {"error", "warning", "info"})
        counted += answer["counts"][severity].get<int>();
      EXPECT_EQ(counted, static_cast<int>(answer["problems"].size()));
    }
    // Two empty sets are equal, so without these totals the loop would pass even if neither tool
    // found a thing.
    EXPECT_GT(with_problems, 0) << flags[0];
    EXPECT_GT(errors_counted, 0) << flags[0];
    // Each error's interval, with the cycles the slider marks: the first it
    // stands at and the first it no longer does.
    const json errors = viewer.get("/api/problems")["errors"];
    ASSERT_FALSE(errors.empty());
    for (const json& e : errors) {
      const json from = viewer.get("/api/problems?cycle=" + std::to_string(e["from"].get<int>()));
      bool found = false;
      for (const json& p : from["problems"]) found = found || p["began"] == e["began"];
      EXPECT_TRUE(found) << e.dump();
      if (e["to"].is_null()) continue;
      const int to = e["to"];
      // The cycle just before to must still lie inside the interval, which shows that the end is
      // not marked too late.
      if (to > 0 && to - 1 >= e["from"].get<int>()) {
        EXPECT_LT(viewer.get("/api/problems?cycle=" + std::to_string(to - 1))["at"].get<std::uint64_t>(),
                  e["ended"].get<std::uint64_t>());
      }
    }
  }
}

TEST(ViewProblems, OnAQuietLiveStreamAFaultBeginsAfterItsGraceWithoutAnotherRecord) {
  Viewer viewer(view_launch({"--grace", "0.5"}));
  ASSERT_TRUE(viewer.serving());
  auto records = faulty_robots();
  // The robots, and the scan turned best effort; then nothing more.
  for (std::size_t i = 0; i < 7; ++i) viewer.process().write_line(lines({records[i]}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  json answer;
  for (;;) {
    answer = viewer.get("/api/problems");
    if (!answer["problems"].empty() || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(answer["problems"].size(), 1U) << answer.dump();
  EXPECT_EQ(answer["problems"][0]["code"], "qos_incompatible");
  // The start is the record's time plus the grace, kT0 + 2000 + 500, whatever moment the poll
  // happened to catch it.
  EXPECT_EQ(answer["problems"][0]["began"], records[6].ts + 500);
  // No record sent is later than kT0 + 2000, so reaching this moment shows that time ran on
  // without one.
  EXPECT_GE(answer["at"].get<std::uint64_t>(), records[6].ts + 500);
  EXPECT_EQ(answer["counts"]["error"], 1);
}

}  // namespace
}  // namespace vellumor::testing
