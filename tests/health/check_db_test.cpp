// vellumor-check --db on sources vellumor-store kept in a real PostgreSQL
// server: a stored source gives the problems its recordings give, stream
// after stream, and a database that cannot be read says so in one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "health/health_checker.hpp"
#include "health/problem_json.hpp"
#include "replay/replay_streams.hpp"
#include "sql_time.hpp"
#include "store/postgres.hpp"
#include "store/problem_lines.hpp"
#include "store/store_fixture.hpp"
#include "store/store_streams.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor::testing {
namespace {

using testing_support::built;
using testing_support::Finished;
using testing_support::Launch;
using testing_support::run_to_end;

constexpr std::uint64_t kT0 = 1'797'330'108'004;
constexpr std::uint64_t at(double seconds) { return kT0 + static_cast<std::uint64_t>(seconds * 1000); }

EndpointInfo end_of(const std::string& node, QosReliability reliability,
                    const std::string& type = "pkg/msg/T") {
  EndpointInfo e{node, "/r", type, {}};
  e.qos_profile.history = QosHistory::KeepLast;
  e.qos_profile.depth = 10;
  e.qos_profile.reliability = reliability;
  e.qos_profile.durability = QosDurability::Volatile;
  e.qos_profile.liveliness = QosLiveliness::Automatic;
  return e;
}

EventRecord topic(double s, const std::string& name, std::vector<EndpointInfo> pubs,
                  std::vector<EndpointInfo> subs) {
  TopicProperties properties;
  properties.types = {(pubs.empty() ? subs : pubs).front().topic_type};
  properties.publishers = std::move(pubs);
  properties.subscribers = std::move(subs);
  return {at(s), TopicAdded{name, std::move(properties)}};
}

EventRecord node(double s, const std::string& name, std::vector<std::string> calls = {}) {
  NodeProperties properties;
  properties.enclave = "/";
  for (const std::string& service : calls) properties.clients.insert_or_assign(service, "pkg/srv/S");
  return {at(s), NodeAdded{name, "/r", std::move(properties)}};
}

// A robot's first run: a best-effort camera under a reliable amcl (mended at
// 20 s), a remap typo, a client of a service nobody serves, and a node that
// lives 8 s.
std::vector<EventRecord> first_run() {
  const auto reliable = QosReliability::Reliable, best_effort = QosReliability::BestEffort;
  return {
      node(0, "cam"),
      node(0, "amcl"),
      node(0, "talker"),
      node(0, "listener"),
      node(0, "planner", {"/r/make_plan"}),
      topic(0, "/r/scan", {end_of("cam", best_effort)}, {end_of("amcl", reliable)}),
      topic(0, "/r/scan_raw", {end_of("talker", reliable)}, {}),
      topic(0, "/r/scan_row", {}, {end_of("listener", reliable)}),
      node(2, "helper"),
      {at(10), NodeRemoved{"helper", "/r"}},
      topic(20, "/r/scan", {end_of("cam", reliable)}, {end_of("amcl", reliable)}),
      {at(30), Ping{}},
  };
}

// Its second run, a minute later: the typo mended, the planner not started,
// amcl subscribing to a camera of another type.
std::vector<EventRecord> second_run() {
  const auto reliable = QosReliability::Reliable;
  return {
      node(60, "cam"),
      node(60, "amcl"),
      node(60, "talker"),
      node(60, "listener"),
      topic(60, "/r/scan", {end_of("cam", reliable, "pkg/msg/U")}, {end_of("amcl", reliable)}),
      topic(60, "/r/scan_raw", {end_of("talker", reliable)}, {end_of("listener", reliable)}),
      {at(90), Ping{}},
  };
}

// The --events lines of the checker fed `runs`, one stream each, each run's
// time moved to its last record, as the store that read its file moved it.
std::string expected_events(const std::vector<std::vector<EventRecord>>& runs) {
  HealthChecker checker;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) checker.start_stream();
    for (const EventRecord& record : runs[i]) checker.apply(EventRecord(record));
    checker.advance_to(runs[i].back().ts);
  }
  std::string lines;
  for (const ProblemEvent& event : checker.take_events()) {
    encode_problem_event(event, lines);
    lines += '\n';
  }
  return lines;
}

class CheckDbTest : public ::testing::Test {
 protected:
  void store(const std::string& source, const std::string& file) {
    const Finished done = run_to_end(db_.store({"--source", source, file}));
    ASSERT_EQ(done.exit, testing_support::exited(0)) << done.err;
  }

  Finished check(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    Launch launch;
    launch.argv = {built("tools/vellumor-check/vellumor-check")};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = std::move(env);
    return run_to_end(launch);
  }

  Finished check_db(const std::string& source, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--db", db_.url(), "--source", source};
    args.insert(args.end(), more.begin(), more.end());
    return check(args, {"PGPASSWORD=" + db_.password()});
  }

  TestDatabase db_;
  testing_support::TempDir dir_;
};

TEST_F(CheckDbTest, AStoredStreamGivesWhatItsFileGives) {
  const std::string file = dir_.write("robot.jsonl", stream_of(Format::Json, first_run()));
  store("robot", file);
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"events", {"--events"}},
      {"table at the end", {}},
      {"events up to a moment", {"--events", "--at", std::to_string(at(17))}},
      {"table at a moment", {"--at", std::to_string(at(17))}},
      {"warnings fail", {"--fail-on", "warning", "--grace", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back(file);
    const Finished from_file = check(args);
    const Finished from_db = check_db("robot", c.args);
    EXPECT_EQ(from_db.out, from_file.out);
    EXPECT_EQ(from_db.err, from_file.err);
    EXPECT_EQ(from_db.exit, from_file.exit);
    EXPECT_NE(from_file.out, "");
  }
}

// Longer than a batch the check reads from the database at a time.
TEST_F(CheckDbTest, ALongStreamIsReadWhole) {
  const std::vector<EventRecord> records = churning_graph(kT0, 1500, 20);
  ASSERT_GT(records.size(), 1500U);
  const std::string file = dir_.write("churn.bin", stream_of(Format::Binary, records));
  store("churn", file);
  const Finished from_file = check({"--events", "--grace", "0.2", file});
  const Finished from_db = check_db("churn", {"--events", "--grace", "0.2"});
  EXPECT_EQ(from_db.out, from_file.out);
  EXPECT_EQ(from_db.exit, from_file.exit);
  EXPECT_GT(std::count(from_file.out.begin(), from_file.out.end(), '\n'), 100) << from_file.out;
}

// The problems standing at the end of --events lines: each code and subject begun and not ended.
std::set<std::string> standing_in(const std::string& lines) {
  std::set<std::string> standing;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    const std::string key = event["code"].get<std::string>() + ' ' + event["subject"].get<std::string>();
    if (event["event"] == "begin") {
      standing.insert(key);
    } else {
      standing.erase(key);
    }
  }
  return standing;
}

// After old months are dropped (vellumor-store --retain), the stream begins with the graph the
// cut kept: what stood then and was never touched again still stands at the end. Only a node that
// had already left is no longer known to have been there.
TEST_F(CheckDbTest, AfterOldMonthsAreDroppedTheGraphTheyMadeStillCounts) {
  // A cycle a day from mid-December 2026 into January 2027; most topics are last stated in December.
  const std::vector<EventRecord> records = churning_graph(kT0, 40, 40, {}, 24 * 3600 * 1000);
  const std::string file = dir_.write("robot.jsonl", stream_of(Format::Json, records));
  store("robot", file);
  db_.query("SELECT vellumor.drop_before('2027-01-01T00:00:00Z')");
  ASSERT_NE(db_.value("SELECT min(seq) FROM vellumor.record"), "1");
  const Finished from_file = check({"--events", file});
  const Finished from_db = check_db("robot", {"--events"});
  EXPECT_EQ(from_db.exit, from_file.exit) << from_db.err;
  constexpr std::uint64_t kCut = 1'798'761'600'000;  // 2027-01-01
  std::set<std::string> standing = standing_in(from_file.out);
  EXPECT_GT(standing.size(), 30U) << from_file.out;
  std::map<std::string, const EventRecord*> last;  // each node's last record
  for (const EventRecord& record : records) {
    if (const auto* added = std::get_if<NodeAdded>(&record.event)) last["/robot/" + added->name] = &record;
    if (const auto* removed = std::get_if<NodeRemoved>(&record.event))
      last["/robot/" + removed->name] = &record;
  }
  std::size_t left_before = 0;
  for (const auto& [name, record] : last) {
    if (std::holds_alternative<NodeRemoved>(record->event) && record->ts < kCut)
      left_before += standing.erase("node_gone " + name);
  }
  EXPECT_GT(left_before, 0U);
  EXPECT_EQ(standing_in(from_db.out), standing);
}

TEST_F(CheckDbTest, EachStoredStreamIsARunOfItsOwn) {
  const std::string first = dir_.write("first.jsonl", stream_of(Format::Json, first_run()));
  const std::string second = dir_.write("second.bin", stream_of(Format::Binary, second_run()));
  store("robot", first);
  store("robot", second);
  const std::string expected = expected_events({first_run(), second_run()});
  // What the second run leaves out has gone when it starts: the planner's
  // missing service ends there, and the planner is gone from then on.
  EXPECT_NE(expected.find("\"event\":\"end\",\"code\":\"no_server\""), std::string::npos) << expected;
  EXPECT_NE(expected.find("\"code\":\"node_gone\",\"severity\":\"error\",\"subject\":\"/r/planner\""),
            std::string::npos)
      << expected;
  const Finished events = check_db("robot", {"--events"});
  EXPECT_EQ(events.exit, testing_support::exited(1)) << events.err;
  EXPECT_EQ(events.out, expected);
  EXPECT_EQ(events.err, "");
}

// A followed file's store moves the checks' time on while the file is quiet
// (the stream's checked_to); here past the moment the agent's next run began,
// and past the beginning of a problem of the first run that the next run no
// longer shows. The store replays the first stream to that moment before the
// second; vellumor-check --db must too, to find the problems the store kept.
TEST_F(CheckDbTest, EachStreamEndsWhereTheStoresChecksReached) {
  const auto reliable = QosReliability::Reliable, best_effort = QosReliability::BestEffort;
  // The first run: the scan's QoS broken, and from 10 s /r/scan_raw published for nobody (a
  // problem from 11 s with a grace of 1 s); then quiet.
  const std::vector<EventRecord> first = {
      node(0, "cam"),
      node(0, "amcl"),
      node(0, "talker"),
      topic(0, "/r/scan", {end_of("cam", best_effort)}, {end_of("amcl", reliable)}),
      topic(10, "/r/scan_raw", {end_of("talker", reliable)}, {}),
  };
  const std::string first_file = dir_.write("first.jsonl", stream_of(Format::Json, first));
  testing_support::ChildProcess follower(
      db_.store({"--source", "robot", "--grace", "1", "--follow", first_file}));
  const std::string checked_to =
      "SELECT coalesce(" + ms_from_timestamptz("max(checked_to)") + ", 0) FROM vellumor.stream";
  // Written with the beginning the quiet brought.
  ASSERT_TRUE(wait_for([&] {
    return db_.stored_records() == static_cast<long long>(first.size()) &&
           std::stoull(db_.value(checked_to)) >= at(11);
  })) << follower.error_text();
  follower.send(SIGTERM);
  follower.wait();
  // The agent's next run began at 10.5 s: the scan mended, the talker not started.
  const std::vector<EventRecord> second = {
      node(10.5, "cam"),
      node(10.5, "amcl"),
      topic(10.5, "/r/scan", {end_of("cam", reliable)}, {end_of("amcl", reliable)}),
      {at(20), Ping{}},
  };
  const Finished stored = run_to_end(db_.store(
      {"--source", "robot", "--grace", "1", dir_.write("second.jsonl", stream_of(Format::Json, second))}));
  ASSERT_EQ(stored.exit, testing_support::exited(0)) << stored.err;

  const Problems kept = stored_in(db_, "vellumor.problems WHERE source = 'robot'");
  EXPECT_EQ(
      std::count_if(kept.begin(), kept.end(),
                    [](const std::string& line) {
                      return line.starts_with("dangling info /r/scan_raw " + std::to_string(at(11)) + " ");
                    }),
      1)
      << ::testing::PrintToString(kept);
  const Finished events = check_db("robot", {"--events", "--grace", "1"});
  EXPECT_EQ(events.exit, testing_support::exited(1)) << events.err;
  EXPECT_EQ(problems_of_events(events.out), kept);
}

TEST_F(CheckDbTest, ADatabaseThatCannotBeReadIsOneLineWithoutThePassword) {
  store("robot", dir_.write("robot.jsonl", stream_of(Format::Json, first_run())));
  const std::string secret = "not-" + db_.password();
  const struct {
    const char* what;
    std::string url;
    std::string source;
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {"wrong password", db_.url(), "robot", {"PGPASSWORD=" + secret}, "password authentication failed"},
      {"wrong password in the URL",
       db_.url() + " password=" + secret,
       "robot",
       {},
       "password authentication failed"},
      {"no server there",
       "host=" + dir_.path().string() + " user=vellumor password=" + secret,
       "robot",
       {},
       "cannot connect to the database"},
      {"no history in it",
       "host=" + shared_server_dir() + " user=vellumor dbname=postgres",
       "robot",
       {"PGPASSWORD=" + db_.password()},
       "holds no vellumor history"},
      {"unknown source", db_.url(), "robot9", {"PGPASSWORD=" + db_.password()}, "no source named robot9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Finished done = check({"--db", c.url, "--source", c.source}, c.env);
    EXPECT_EQ(done.exit, testing_support::exited(2));
    EXPECT_EQ(done.out, "");
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find('\n'), done.err.size() - 1) << done.err;
    EXPECT_EQ(done.err.find(secret), std::string::npos);
    EXPECT_EQ(done.err.find(db_.password()), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumor::testing
