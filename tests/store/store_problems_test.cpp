// The problems the store keeps: those vellumor-check finds in the same stream,
// each once, whatever happens to the store on the way.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "health/health_checker.hpp"
#include "health/problem_json.hpp"
#include "problem_lines.hpp"
#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

using testing_support::ChildProcess;

// vellumor-check --events on `file` (with `more` arguments), its beginnings paired with their ends.
Problems checked(const std::string& file, std::vector<std::string> more = {}) {
  // The file goes last, after every option in `more`. Both streams of the run are collected, the
  // output to be parsed and the error text to explain a failed exit code.
  testing_support::Launch check;
  check.argv = {testing_support::built("tools/vellumor-check/vellumor-check"), "--events"};
  check.argv.insert(check.argv.end(), more.begin(), more.end());
  check.argv.push_back(file);
  const auto ran = testing_support::run_to_end(check);
  // Exit codes 0 and 1 both pass. A higher one fails the test but does not stop it, so the output
  // is still parsed and compared.
  EXPECT_LE(ran.exit.code, 1) << ran.err;
  return problems_of_events(ran.out);
}

// Reads the stored problems in the same form that checked() gives, so that a test can compare the
// two sets directly.
class ProblemsTest : public StoreTest {
 protected:
  // vellumor.problems of `source`, or vellumor.problems_at(source, moment).
  Problems stored(const std::string& source, std::optional<std::uint64_t> at = {}) {
    // The source is pasted between single quotes as it stands, so a test must name its sources
    // without a quote in them.
    if (at) return stored_in(db_, "vellumor.problems_at('" + source + "', " + moment_sql(*at) + ")", true);
    return stored_in(db_, "vellumor.problems WHERE source = '" + source + "'");
  }
};

// One stream reaches four sources by different routes, and each must end with the set
// vellumor-check gives for the JSON file. A repeated or lost batch would show up as a problem too
// many, too few, or with other moments.
TEST_F(ProblemsTest, StoredProblemsAreThoseVellumorCheckFindsEvenWhenKilledOrSentTwice) {
  // 60000 cycles of 500 ms are 30000 seconds of robot time, or 1500 of the generator's 40-cycle
  // periods, long enough to be interrupted at several points.
  const auto records = faulty_robot(kStart, 60000);
  const std::string json = dir_.write("run.jsonl", json_stream(records));
  const std::string binary = dir_.write("run.bin", binary_stream(records));
  const Problems expected = checked(json);
  // Without this and the check of the codes below, two empty sets would compare equal and the test
  // would prove nothing.
  ASSERT_GT(expected.size(), 1000u);
  std::set<std::string> codes;
  // The code is the text before the line's first space.
  for (const std::string& line : expected) codes.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(codes, (std::set<std::string>{"dangling", "node_gone", "qos_incompatible", "type_mismatch"}));

  // Once; sent twice in both formats; killed in the middle of batches and started again.
  ASSERT_EQ(store("once", json).exit.code, 0);
  EXPECT_EQ(stored("once"), expected);
  ASSERT_EQ(store("twice", binary).exit.code, 0);
  // The same records in the other format must be known as already stored, so neither the bytes nor
  // the file name may decide it.
  ASSERT_EQ(store("twice", json).exit.code, 0);
  EXPECT_EQ(stored("twice"), expected);
  // The count includes what earlier rounds stored for this source. Point 0 is met at the first
  // look, even with no row yet, because coalesce turns the missing sum into 0. The later points
  // let the store get further before it is killed.
  for (const long long point : {0ll, 1ll, 10000ll, 25000ll}) {
    ChildProcess killed(db_.store({"--source", "killed", binary}));
    ASSERT_TRUE(wait_for([&] {
      // A store that ends by itself also ends the wait; otherwise a round whose point is never
      // reached would run into the timeout.
      return !killed.running() ||
             std::stoll(db_.value(
                 "SELECT coalesce(sum(records), 0) FROM vellumor.sources WHERE source = 'killed'")) >= point;
    }));
    // SIGKILL cannot be caught, so the store gets no chance to finish a batch or tidy up.
    killed.send(SIGKILL);
    killed.wait();
  }
  ASSERT_EQ(store("killed", binary).exit.code, 0);
  EXPECT_EQ(stored("killed"), expected);

  // The settings are vellumor-check's.
  ASSERT_EQ(store("settings", binary, {"--grace", "2", "--ignore", "/robot3/odom"}).exit.code, 0);
  const Problems settled = checked(json, {"--grace=2", "--ignore=/robot3/odom"});
  // The options must change the result, or the next comparison would also pass for a store that
  // ignored them.
  EXPECT_NE(settled, expected);
  EXPECT_EQ(stored("settings"), settled);
}

// The expected lines come from a HealthChecker run in this process over both streams, because a
// problem open at the end of the first has to carry on into the second.
TEST_F(ProblemsTest, ALaterStreamOfASourceGoesOnFromTheProblemsTheEarlierLeft) {
  const std::vector<EventRecord> first = faulty_robot(kStart, 130);
  // The agent started again an hour later: the controller does not come back, the scan is still broken.
  std::vector<EventRecord> second = faulty_robot(kStart + 3'600'000, 90);
  // Only the additions go, the one at the start and those at each return. The removals and the
  // topics naming the controller stay, so it is still expected but never there.
  std::erase_if(second, [](const EventRecord& r) {
    const auto* node = std::get_if<NodeAdded>(&r.event);
    return node != nullptr && node->name == "controller";
  });
  HealthChecker checker;
  for (const std::vector<EventRecord>* stream :
       {&first, static_cast<const std::vector<EventRecord>*>(&second)}) {
    // Called between the streams only: one checker sees both, and what it knew at the end of the
    // first is still there for the second.
    if (stream == &second) checker.start_stream();
    // Each record is copied and the copy moved in, since both vectors are written to files further
    // down.
    for (EventRecord record : *stream) checker.apply(std::move(record));
    checker.advance_to(stream->back().ts);
  }
  Problems expected;
  // Beginnings wait here under code, subject and starting moment until their end arrives. Whatever
  // is left after the loop is still open.
  std::map<std::string, nlohmann::json> begun;
  for (const ProblemEvent& event : checker.take_events()) {
    std::string line;
    encode_problem_event(event, line);
    const auto json = nlohmann::json::parse(line);
    const std::string began = std::to_string(event.problem.began);
    const std::string key = json["code"].get<std::string>() + json["subject"].get<std::string>() + began;
    if (!event.ended) {
      begun.emplace(key, json);
      continue;
    }
    expected.insert(problem_line(json["code"].get<std::string>(), json["severity"].get<std::string>(),
                                 json["subject"].get<std::string>(), began, std::to_string(*event.ended),
                                 json["detail"]));
    begun.erase(key);
  }
  for (const auto& [key, json] : begun) {
    // An open problem has "-" where an ended one has its last moment.
    expected.insert(problem_line(json["code"].get<std::string>(), json["severity"].get<std::string>(),
                                 json["subject"].get<std::string>(), json["ts"].dump(), "-", json["detail"]));
  }
  ASSERT_EQ(store("robot3", dir_.write("first.jsonl", json_stream(first))).exit.code, 0);
  ASSERT_EQ(store("robot3", dir_.write("second.bin", binary_stream(second))).exit.code, 0);
  EXPECT_EQ(stored("robot3"), expected);
  // The one left open is the controller's.
  EXPECT_EQ(db_.value("SELECT count(*) FROM vellumor.problems WHERE code = 'node_gone' AND ended IS NULL"),
            "1");
}

// Asks the database and vellumor-check for the same moment at each cycle of a short recording.
TEST_F(ProblemsTest, ProblemsAtIsVellumorCheckAtEveryCycle) {
  const auto records = faulty_robot(kStart, 100);
  const std::string file = dir_.write("small.jsonl", json_stream(records));
  ASSERT_EQ(store("robot3", file).exit.code, 0);
  const Recording recording = replayed(json_stream(records));
  std::size_t with_problems = 0;
  for (const Cycle& cycle : recording.cycles()) {
    Problems expected;
    for (const std::string& line : checked(file, {"--at", std::to_string(cycle.ts)})) {
      // A standing problem has "-" for its end, directly before the detail object, so " - {" picks
      // it out from those already over.
      if (line.find(" - {") != std::string::npos) expected.insert(line);  // those standing at the moment
    }
    with_problems += expected.empty() ? 0 : 1;
    EXPECT_EQ(stored("robot3", cycle.ts), expected) << "at " << cycle.ts;
  }
  // More than half the cycles must have a problem standing, so that the comparisons are not mostly
  // between empty sets.
  EXPECT_GT(with_problems, recording.cycles().size() / 2);
}

TEST_F(ProblemsTest, SourcesStoredBeforeTheProblemsWereKeptGetThemFromTheNextStore) {
  const auto records = faulty_robot(kStart, 3000);
  // Only the first half is stored at first, so the later store has both old records to check and
  // new ones to add.
  const std::size_t half = records.size() / 2;
  const std::string part = dir_.write(
      "part.jsonl", json_stream({records.begin(), records.begin() + static_cast<std::ptrdiff_t>(half)}));
  const std::string whole = dir_.write("whole.jsonl", json_stream(records));
  // This source is never stored again: its problems can only come from the later store of robot3.
  const auto earlier = faulty_robot(kStart - 3'600'000, 200, "/robot5");
  ASSERT_EQ(store("robot3", part).exit.code, 0);
  ASSERT_EQ(store("robot5", dir_.write("robot5.bin", binary_stream(earlier))).exit.code, 0);
  // The database as the step of the schema that brought the problems leaves one stored before it.
  db_.query("DELETE FROM vellumor.problem");
  db_.query("UPDATE vellumor.stream SET checked_to = NULL");
  db_.query("UPDATE vellumor.source SET problems_pending = true");
  // The next store finds every source's problems, then goes on with the stream it stores.
  ASSERT_EQ(store("robot3", whole).exit.code, 0);
  EXPECT_EQ(stored("robot3"), checked(whole));
  EXPECT_EQ(stored("robot5"), checked(dir_.write("robot5.jsonl", json_stream(earlier))));
  EXPECT_EQ(db_.value("SELECT count(*) FROM vellumor.source WHERE problems_pending"), "0");
}

TEST_F(ProblemsTest, AFollowedStreamKeepsItsProblemsOnceThroughADatabaseOutage) {
  // The test halts its server, so it starts one of its own instead of using db_. The process id in
  // the path keeps runs side by side apart.
  const std::string server_path =
      (std::filesystem::path("/tmp") / ("vellumor-pg-problems-" + std::to_string(::getpid()))).string();
  const PostgresServer server(server_path);
  TestDatabase db(server.dir());
  const std::string file = dir_ / "graph.jsonl";
  // The robot's graph changes, then stands still for an hour while the database is away, then changes again.
  const auto before = faulty_robot(kStart, 300);
  const auto after = faulty_robot(kStart + 3'600'000, 3000);
  const auto append = [&file](const std::vector<EventRecord>& records) {
    const std::string bytes = json_stream(records);
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  append(before);
  ChildProcess store(db.store({"--source", "robot3", "--follow", file}));
  // A negative count is raised to 0 before the cast; -1 would otherwise become
  // 18446744073709551615.
  const auto stored = [&db] { return static_cast<std::uint64_t>(std::max(0LL, db.stored_records())); };
  ASSERT_TRUE(wait_for([&] { return stored() == before.size(); })) << store.error_text();
  server.halt();
  append(after);
  // Waiting for the message proves that the store has met the outage before the server comes back.
  ASSERT_TRUE(wait_for([&] { return store.error_text().find("unreachable") != std::string::npos; }))
      << store.error_text();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  server.resume();
  ASSERT_TRUE(wait_for([&] { return stored() == before.size() + after.size(); }, std::chrono::seconds(120)))
      << store.error_text();
  // Quiet for longer than the grace: every problem the records make has begun.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  store.send(SIGTERM);
  store.wait();
  // The database holds a single source, so no filter is needed. 86'400'000 ms is a day past the
  // last record, which gives vellumor-check the quiet time that the store had by waiting.
  EXPECT_EQ(stored_in(db, "vellumor.problems"),
            checked(file, {"--at", std::to_string(after.back().ts + 86'400'000)}));
}

}  // namespace
}  // namespace vellumor::testing
