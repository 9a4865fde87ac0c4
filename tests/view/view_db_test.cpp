// vellumor-view --db on histories vellumor-store kept in a real PostgreSQL
// server: every answer the page gets for a stored source equals what the view
// of the recording itself answers, a source still being stored grows, and a
// database that is wrong or goes away says so.

#include <httplib.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "db_history.hpp"
#include "replay/graph_document.hpp"
#include "replay/recording.hpp"
#include "store/postgres.hpp"
#include "store/store_fixture.hpp"
#include "store/store_streams.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor::testing {
namespace {

using nlohmann::json;
using testing_support::built;
using testing_support::ChildProcess;
using testing_support::Launch;

const std::string kDemo = VELLUMOR_REPLAY_FIXTURES "/demo-recording.jsonl";
const std::string kFleetScript = VELLUMOR_SOURCE_DIR "/tools/graph-peer/robot_fleet.py";

struct Reply {
  int status = 0;
  json body;
};

// A running vellumor-view on a free port of 127.0.0.1.
class Viewer {
 public:
  explicit Viewer(const Launch& launch) : process_(launch) {
    const auto line = process_.read_line();
    std::smatch match;
    if (line && std::regex_search(*line, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/"))) {
      port_ = std::stoi(match[1]);
    }
  }
  [[nodiscard]] bool serving() const { return port_ > 0; }

  Reply get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60);
    const auto result = client.Get(path);
    if (!result) return {};
    return Reply{result->status, json::parse(result->body)};
  }
  json ok(const std::string& path) const {
    Reply reply = get(path);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body.dump();
    return reply.body;
  }

 private:
  ChildProcess process_;
  int port_ = 0;
};

Launch view_launch(std::vector<std::string> args, std::vector<std::string> env = {}) {
  Launch launch;
  launch.argv = {built("tools/vellumor-view/vellumor-view"), "--listen", "127.0.0.1:0"};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = std::move(env);
  return launch;
}

// The page's id of each entry of a graph document, with its entry.
std::map<std::string, json> entries_of(const json& graph) {
  std::map<std::string, json> entries;
  for (const json& node : graph["nodes"]) {
    std::string ns = node["namespace"];
    entries["n:" + (ns == "/" ? ns : ns + "/") + node["name"].get<std::string>()] = node;
  }
  for (const json& topic : graph["topics"]) entries["t:" + topic["name"].get<std::string>()] = topic;
  for (const json& service : graph["services"]) entries["s:" + service["name"].get<std::string>()] = service;
  return entries;
}

// What the page holds after applying a delta answer to the graph it showed.
std::map<std::string, json> applied(const json& graph, const json& delta) {
  std::map<std::string, json> entries = entries_of(graph);
  for (const json& id : delta["removed"]) entries.erase(id.get<std::string>());
  const json changed = {
      {"ts", 0}, {"nodes", delta["nodes"]}, {"topics", delta["topics"]}, {"services", delta["services"]}};
  for (auto& [id, entry] : entries_of(changed)) entries[id] = entry;
  return entries;
}

// A graph document as `lean=1` gives it: the topics without their endpoints.
json lean_of(json graph) {
  for (json& topic : graph["topics"]) topic["properties"] = {{"types", topic["properties"]["types"]}};
  return graph;
}

// The changes the page marks from one graph to the next.
json changes_between(const json& before, const json& after) {
  json changes = {{"added", json::array()}, {"changed", json::array()}, {"removed", json::array()}};
  const auto from = entries_of(before);
  const auto to = entries_of(after);
  for (const auto& [id, entry] : to) {
    const auto it = from.find(id);
    if (it == from.end())
      changes["added"].push_back(id);
    else if (it->second != entry)
      changes["changed"].push_back(id);
  }
  for (const auto& [id, entry] : from) {
    if (!to.contains(id)) changes["removed"].push_back(id);
  }
  return changes;
}

json sorted(json changes) {
  for (auto& [kind, ids] : changes.items()) std::sort(ids.begin(), ids.end());
  return changes;
}

// An answer with its cycle numbers moved by `offset` (the cycles before its stream).
json moved(json answer, long offset) {
  answer["cycle"] = answer["cycle"].get<long>() + offset;
  if (answer.contains("since")) answer["since"] = answer["since"].get<long>() + offset;
  return answer;
}

class DbViewTest : public StoreTest {
 protected:
  Viewer db_view(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--db", db_.url()};
    args.insert(args.end(), more.begin(), more.end());
    return Viewer(view_launch(args, {"PGPASSWORD=" + db_.password()}));
  }

  // The 2-robot fleet recorded with graph-peer and the agent; then /robot2/amcl gone; then back.
  std::string fleet_recording() {
    Launch commands;
    commands.argv = {kFleetScript, "--robots", "2"};
    const auto fleet = testing_support::run_to_end(commands);
    EXPECT_EQ(fleet.exit.code, 0) << fleet.err;
    std::string amcl;
    std::istringstream lines(fleet.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("node /robot2/amcl ")) amcl = line;
    }
    const std::string input =
        dir_.write("fleet-commands", fleet.out + "---\ndel /robot2/amcl\n---\n" + amcl + "\n");
    const std::string file = (dir_.path() / "fleet.jsonl").string();
    Launch record;
    record.argv = {VELLUMOR_SOURCE_DIR "/scripts/record-graph", "--build", std::getenv("VELLUMOR_BUILD_DIR"),
                   file};
    record.stdin_file = input;
    const auto recorded =
        testing_support::run_to_end(record, testing_support::Clock::now() + std::chrono::seconds(240));
    EXPECT_EQ(recorded.exit.code, 0) << recorded.err;
    return file;
  }

  // Every cycle of the stored source answers as the view of `files` (its streams, in the
  // order stored) does: whole, as the change from the cycle before, and found by its moment.
  // Across streams, and jumping from the last cycle or the first, applying the delta to
  // the graph shown gives the whole graph; the first cycle of a later stream marks what
  // differs from the cycle before it.
  void expect_same_answers(const std::string& source, const std::vector<std::string>& files,
                           std::size_t stride = 1) {
    const Viewer db = db_view();
    ASSERT_TRUE(db.serving());
    const std::string query = "/api/graph?source=" + source + "&cycle=";
    const json status = db.ok("/api/status?source=" + source);
    long offset = 0;
    std::vector<long> firsts;
    for (const std::string& file : files) {
      const Viewer recorded(view_launch({file}));
      ASSERT_TRUE(recorded.serving());
      ASSERT_TRUE(wait_for([&] { return recorded.ok("/api/status")["ended"] == true; }));
      const long cycles = recorded.ok("/api/status")["cycles"];
      firsts.push_back(offset);
      for (long i = 0; i < cycles;
           i += (i + static_cast<long>(stride) < cycles ? static_cast<long>(stride) : 1)) {
        SCOPED_TRACE(file + " cycle " + std::to_string(i));
        const long g = offset + i;
        json whole = db.ok(query + std::to_string(g));
        const json expected = moved(recorded.ok("/api/graph?cycle=" + std::to_string(i)), offset);
        if (i == 0 && offset > 0) {
          const json before = db.ok(query + std::to_string(g - 1))["graph"];
          EXPECT_EQ(sorted(whole["changes"]), sorted(changes_between(before, whole["graph"])));
          whole["changes"] = expected["changes"];
        }
        EXPECT_EQ(whole, expected);
        if (i > 0) {
          EXPECT_EQ(
              db.ok(query + std::to_string(g) + "&since=" + std::to_string(g - 1)),
              moved(recorded.ok("/api/graph?cycle=" + std::to_string(i) + "&since=" + std::to_string(i - 1)),
                    offset));
        }
        const json at =
            db.ok("/api/cycle?source=" + source + "&at=" + std::to_string(whole["ts"].get<long>()));
        EXPECT_EQ(at["cycle"], g);
      }
      offset += cycles;
    }
    EXPECT_EQ(status["cycles"], offset);
    // Deltas from far away, and across the start of every later stream.
    std::vector<long> jumps = {0, offset - 1};
    for (long first : firsts) jumps.push_back(first);
    for (long g = 0; g < offset; g += static_cast<long>(stride)) {
      const json whole = db.ok(query + std::to_string(g))["graph"];
      // The page's lean graph leaves the topics' endpoints out, and asks for a topic's alone.
      EXPECT_EQ(db.ok(query + std::to_string(g) + "&lean=1")["graph"], lean_of(whole)) << "cycle " << g;
      for (const json& topic : whole["topics"]) {
        const std::string name = topic["name"];
        if (topic["properties"]["publishers"].empty() && topic["properties"]["subscribers"].empty()) continue;
        EXPECT_EQ(
            db.ok("/api/topic?source=" + source + "&cycle=" + std::to_string(g) + "&name=" + name)["topic"],
            topic)
            << "cycle " << g;
        break;
      }
      for (long from : jumps) {
        const json delta = db.ok(query + std::to_string(g) + "&since=" + std::to_string(from));
        EXPECT_EQ(applied(db.ok(query + std::to_string(from))["graph"], delta["delta"]), entries_of(whole))
            << "cycle " << g << " from " << from;
        const json lean = db.ok(query + std::to_string(g) + "&since=" + std::to_string(from) + "&lean=1");
        EXPECT_EQ(applied(lean_of(db.ok(query + std::to_string(from))["graph"]), lean["delta"]),
                  entries_of(lean_of(whole)))
            << "cycle " << g << " from " << from;
        EXPECT_EQ(lean["changes"], delta["changes"]);
      }
      if (g > 0) {
        const json delta = db.ok(query + std::to_string(g) + "&since=" + std::to_string(g - 1));
        EXPECT_EQ(applied(db.ok(query + std::to_string(g - 1))["graph"], delta["delta"]), entries_of(whole));
      }
    }
  }
};

TEST_F(DbViewTest, EveryCycleAnswersAsTheRecordingDoes) {
  // The churning graph past the store's keyframe spacing, after the demo: a source of two streams.
  const Recording demo = replayed(testing_support::read_file(kDemo));
  const std::string churn = dir_.write(
      "churn.jsonl", stream_of(Format::Json, churning_graph(demo.cycles().back().ts + 60000, 1500, 20)));
  ASSERT_EQ(store("demo", kDemo).exit.code, 0);
  ASSERT_EQ(store("two", kDemo).exit.code, 0);
  ASSERT_EQ(store("two", churn).exit.code, 0);
  {
    SCOPED_TRACE("demo");
    expect_same_answers("demo", {kDemo});
  }
  {
    SCOPED_TRACE("two streams");
    expect_same_answers("two", {kDemo, churn}, 7);
  }
  const std::string fleet = fleet_recording();
  // The store keeps the problems it finds with its own grace: the one the recording's view is given below.
  ASSERT_EQ(store("fleet", fleet, {"--grace", "0.5"}).exit.code, 0);
  SCOPED_TRACE("2-robot fleet");
  expect_same_answers("fleet", {fleet});
  // Its problems at every cycle as the recording's view names them (a grace short enough for
  // /robot2/amcl's absence to be one).
  const Viewer db = db_view({"--grace", "0.5"});
  {
    const Viewer recorded(view_launch({"--grace", "0.5", fleet}));
    ASSERT_TRUE(recorded.serving());
    ASSERT_TRUE(wait_for([&] { return recorded.ok("/api/status")["ended"] == true; }));
    const long cycles = recorded.ok("/api/status")["cycles"];
    for (long i = 0; i < cycles; ++i) {
      EXPECT_EQ(db.ok("/api/problems?source=fleet&cycle=" + std::to_string(i)),
                recorded.ok("/api/problems?cycle=" + std::to_string(i)))
          << "cycle " << i;
    }
    // Between the cycle it left in and the one it came back in.
    EXPECT_EQ(recorded.ok("/api/problems")["errors"].size(), 1U) << "/robot2/amcl gone";
  }
  const json sources = db.ok("/api/sources")["sources"];
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[1]["name"], "fleet");
  EXPECT_EQ(sources[2]["name"], "two");
  EXPECT_EQ(sources[2]["streams"], 2);
  EXPECT_EQ(sources[0]["first_ts"], demo.cycles().front().ts);
  EXPECT_EQ(sources[0]["records"], demo.record_count());
  // The fleet's overview: each source's graph now, its last change and its problems now.
  for (const json& source : sources) {
    const std::string name = source["name"];
    SCOPED_TRACE(name);
    const json last = db.ok("/api/graph?source=" + name);
    EXPECT_EQ(source["nodes"], last["graph"]["nodes"].size());
    EXPECT_EQ(source["topics"], last["graph"]["topics"].size());
    EXPECT_EQ(source["last_change"], last["ts"]);
    EXPECT_EQ(source["problems"], db.ok("/api/problems?source=" + name)["counts"]);
  }
}

// Where the store keeps the problems (vellumor.problems, with problems_at), the view reads them
// rather than checking the stored records: every cycle answers as the recording's view does.
// (Until the store's schema has them, the test makes what the view reads of them and fills it
// from vellumor-check --events on the same stream, as the store does.)
TEST_F(DbViewTest, ProblemsTheStoreKeepsAnswerAsTheChecksDo) {
  ASSERT_EQ(store("demo", kDemo).exit.code, 0);
  std::string grace = "5";
  if (db_.query("SELECT to_regclass('vellumor.problems') IS NULL")[0][0] == "t") {
    grace = "0.5";  // the demo's blinker gone is an error for a while
    db_.query(
        "CREATE TABLE vellumor.problem (source_id integer NOT NULL, code text NOT NULL, severity text NOT "
        "NULL, "
        "subject text NOT NULL, detail jsonb NOT NULL, began timestamptz NOT NULL, ended timestamptz)");
    db_.query("ALTER TABLE vellumor.stream ADD COLUMN checked_to timestamptz");
    db_.query(
        "CREATE VIEW vellumor.problems AS SELECT so.name AS source, p.code, p.severity, p.subject, p.detail, "
        "p.began, p.ended FROM vellumor.problem p JOIN vellumor.source so ON so.id = p.source_id");
    db_.query(
        "CREATE FUNCTION vellumor.problems_at(p_source text, p_moment timestamptz) RETURNS SETOF "
        "vellumor.problems LANGUAGE sql STABLE AS $$ SELECT * FROM vellumor.problems WHERE source = p_source "
        "AND began <= p_moment AND (ended IS NULL OR ended > p_moment) $$");
    Launch check;
    check.argv = {built("tools/vellumor-check/vellumor-check"), "--grace", grace, "--events", kDemo};
    const auto events = testing_support::run_to_end(check);
    std::istringstream lines(events.out);
    int written = 0;
    for (std::string line; std::getline(lines, line); ++written) {
      const json event = json::parse(line);
      const std::string key = "code = '" + event["code"].get<std::string>() + "' AND subject = $s$" +
                              event["subject"].get<std::string>() + "$s$";
      if (event["event"] == "end") {
        db_.query("UPDATE vellumor.problem SET ended = " + moment_sql(event["ts"]) + " WHERE " + key +
                  " AND began = " + moment_sql(event["began"]));
        continue;
      }
      db_.query("INSERT INTO vellumor.problem SELECT id, '" + event["code"].get<std::string>() + "', '" +
                event["severity"].get<std::string>() + "', $s$" + event["subject"].get<std::string>() +
                "$s$, $d$" + event["detail"].dump() + "$d$, " + moment_sql(event["ts"]) +
                ", NULL FROM vellumor.source WHERE name = 'demo'");
    }
    ASSERT_GT(written, 0);
  }
  // The view's own grace is not the store's: the problems are the store's.
  const Viewer db = db_view({"--grace", "60"});
  const Viewer recorded(view_launch({"--grace", grace, kDemo}));
  ASSERT_TRUE(db.serving() && recorded.serving());
  ASSERT_TRUE(wait_for([&] { return recorded.ok("/api/status")["ended"] == true; }));
  const long cycles = recorded.ok("/api/status")["cycles"];
  for (long i = 0; i < cycles; ++i) {
    EXPECT_EQ(db.ok("/api/problems?source=demo&cycle=" + std::to_string(i)),
              recorded.ok("/api/problems?cycle=" + std::to_string(i)))
        << "cycle " << i;
  }
  const json last = recorded.ok("/api/problems");
  EXPECT_EQ(db.ok("/api/sources")["sources"][0]["problems"], last["counts"]);
  if (grace == "0.5") {
    EXPECT_EQ(last["errors"].size(), 1U);
  }
}

// A schema of version 1, without properties by id: every graph comes whole from
// vellumor.state_at, and answers the same.
TEST_F(DbViewTest, WithoutPropertiesByIdTheGraphComesFromStateAt) {
  ASSERT_EQ(store("demo", kDemo).exit.code, 0);
  // The view goes by the version the database says it has, not by which functions it finds.
  db_.query("UPDATE vellumor.schema_version SET version = 1");
  db_.query("ALTER FUNCTION vellumor.state_ids(integer, bigint) RENAME TO state_ids_elsewhere");
  db_.query(
      "CREATE OR REPLACE FUNCTION vellumor.state_at(p_stream integer, p_seq bigint) "
      "RETURNS TABLE (kind smallint, name text, namespace text, properties jsonb) LANGUAGE sql STABLE AS $$ "
      "SELECT s.kind, s.name, s.namespace, p.value FROM vellumor.state_ids_elsewhere(p_stream, p_seq) s "
      "JOIN vellumor.properties p ON p.id = s.properties_id $$");
  expect_same_answers("demo", {kDemo});
}

// A source whose store is still writing: the view takes in each batch when the page polls,
// including a cycle whose records came in two batches.
TEST_F(DbViewTest, ASourceGrowsWhileStored) {
  const std::vector<EventRecord> records = churning_graph(kStart, 60, 6);
  const std::string whole = stream_of(Format::Json, records);
  // Cut inside the first cycle (its records back to back), and inside a later one.
  std::size_t cut = 0;
  for (int line = 0; line < 5; ++line) cut = whole.find('\n', cut) + 1;
  const std::size_t later = whole.size() * 2 / 3;
  const std::size_t cut2 = whole.find('\n', later) + 1;
  const std::string file = dir_.write("growing.jsonl", whole.substr(0, cut));
  ASSERT_EQ(store("robot", file).exit.code, 0);
  const Viewer db = db_view();
  EXPECT_EQ(db.ok("/api/status?source=robot")["cycles"], 1);
  dir_.write("growing.jsonl", whole.substr(0, cut2));
  ASSERT_EQ(store("robot", file).exit.code, 0);
  db.ok("/api/status?source=robot");
  dir_.write("growing.jsonl", whole);
  ASSERT_EQ(store("robot", file).exit.code, 0);
  const json status = db.ok("/api/status?source=robot");
  const Recording recording = replayed(whole);
  EXPECT_EQ(status["cycles"], recording.cycles().size());
  EXPECT_EQ(status["records"], records.size());
  for (std::size_t i = 0; i < recording.cycles().size(); ++i) {
    EXPECT_EQ(db.ok("/api/graph?source=robot&cycle=" + std::to_string(i))["graph"], expected_at(recording, i))
        << "cycle " << i;
  }
}

// Two stores of one source at once: the earlier run grows after the later one began. Its new
// cycles go before the later run's, the status says the cycles were renumbered, and every cycle
// shows its graph.
TEST_F(DbViewTest, AnEarlierRunGrowingLateIsInsertedBeforeTheLaterOne) {
  const std::string first = stream_of(Format::Json, churning_graph(kStart, 30, 5));
  const std::string second = stream_of(Format::Json, churning_graph(kStart + 3600000, 10, 4));
  const std::size_t half = first.find('\n', first.size() / 2) + 1;
  const std::string file = dir_.write("first.jsonl", first.substr(0, half));
  ASSERT_EQ(store("robot", file).exit.code, 0);
  ASSERT_EQ(store("robot", dir_.write("second.jsonl", second)).exit.code, 0);
  const Viewer db = db_view();
  const json before = db.ok("/api/status?source=robot");
  const json kept =
      db.ok("/api/graph?source=robot&cycle=" + std::to_string(before["cycles"].get<long>() - 1));
  dir_.write("first.jsonl", first);
  ASSERT_EQ(store("robot", file).exit.code, 0);
  const json after = db.ok("/api/status?source=robot");
  EXPECT_NE(after["generation"], before["generation"]);
  const Recording one = replayed(first);
  const Recording two = replayed(second);
  ASSERT_EQ(after["cycles"], one.cycles().size() + two.cycles().size());
  for (std::size_t i = 0; i < one.cycles().size(); ++i) {
    EXPECT_EQ(db.ok("/api/graph?source=robot&cycle=" + std::to_string(i))["graph"], expected_at(one, i)) << i;
  }
  for (std::size_t i = 0; i < two.cycles().size(); ++i) {
    EXPECT_EQ(db.ok("/api/graph?source=robot&cycle=" + std::to_string(one.cycles().size() + i))["graph"],
              expected_at(two, i))
        << "second run, cycle " << i;
  }
  const long last = after["cycles"].get<long>() - 1;
  EXPECT_EQ(db.ok("/api/graph?source=robot&cycle=" + std::to_string(last))["graph"], kept["graph"]);
  // A page still holding the old numbering's last cycle asks from it: the number now names
  // another cycle, so it gets the whole graph, not changes from the wrong one.
  const std::string graph = "/api/graph?source=robot&cycle=" + std::to_string(last);
  const json from_old =
      db.ok(graph + "&since=" + kept["cycle"].dump() + "&generation=" + kept["generation"].dump());
  EXPECT_FALSE(from_old.contains("delta"));
  EXPECT_EQ(from_old["graph"], kept["graph"]);
  EXPECT_EQ(from_old["generation"], after["generation"]);
  const json from_new =
      db.ok(graph + "&since=" + std::to_string(last - 1) + "&generation=" + after["generation"].dump());
  EXPECT_TRUE(from_new.contains("delta")) << from_new.dump();
}

// A graph with more distinct properties than its source's cache holds is built whole: the cache
// starts again between graphs, never in the middle of one (which answered 503 on a healthy database).
TEST_F(DbViewTest, AGraphLargerThanThePropertiesCacheIsBuiltWhole) {
  const std::string stream = stream_of(Format::Json, churning_graph(kStart, 30, 12));
  ASSERT_EQ(store("robot", dir_.write("robot.jsonl", stream)).exit.code, 0);
  ConnectionPool pool(db_.url() + " password=" + db_.password());
  DbHistory history(pool, true, "robot", db_.value("SELECT id FROM vellumor.source WHERE name = 'robot'"), 5);
  std::mutex readers;
  ASSERT_TRUE(history.refresh([&readers] { return std::unique_lock(readers); }));
  const Recording recording = replayed(stream);
  ASSERT_EQ(history.cycle_count(), recording.cycles().size());
  for (std::size_t i = 0; i < recording.cycles().size(); ++i) {
    auto state = history.state_after(i);
    ASSERT_TRUE(state) << "cycle " << i << ": " << state.error();
    ASSERT_GT(state->entry_count(), 5u);
    std::string document;
    encode_graph_document(recording.cycles()[i].ts, *state, document);
    EXPECT_EQ(json::parse(document), expected_at(recording, i)) << "cycle " << i;
  }
}

// Old months dropped (--retain) under a page: the view forgets the cycles that went, and every
// cycle kept still shows its graph (from the keyframe the cut left).
TEST_F(DbViewTest, CyclesOfDroppedMonthsGoFromTheView) {
  // A cycle a day from mid-December 2026 into January 2027.
  const std::vector<EventRecord> records = churning_graph(kStart, 40, 6, {}, 24 * 3600 * 1000);
  const std::string stream = stream_of(Format::Json, records);
  ASSERT_EQ(store("robot", dir_.write("robot.jsonl", stream)).exit.code, 0);
  const Viewer db = db_view();
  const Recording recording = replayed(stream);
  ASSERT_EQ(db.ok("/api/status?source=robot")["cycles"], recording.cycles().size());
  db_.query("SELECT vellumor.drop_before('2027-01-01T00:00:00Z')");
  const json status = db.ok("/api/status?source=robot");
  const std::size_t gone = *recording.last_cycle_at_or_before(1798761600000 - 1) + 1;  // 2027-01-01
  ASSERT_EQ(status["cycles"], recording.cycles().size() - gone);
  for (std::size_t i = gone; i < recording.cycles().size(); ++i) {
    EXPECT_EQ(db.ok("/api/graph?source=robot&cycle=" + std::to_string(i - gone))["graph"],
              expected_at(recording, i))
        << "cycle " << i;
  }
}

TEST_F(DbViewTest, WrongDatabasesEndAtStartWithoutThePassword) {
  const std::string secret = "not-" + db_.password();
  const struct {
    const char* what;
    std::string url;
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {"wrong password", db_.url(), {"PGPASSWORD=" + secret}, "password authentication failed"},
      {"wrong password in the URL", db_.url() + " password=" + secret, {}, "password authentication failed"},
      {"no server there",
       "host=" + dir_.path().string() + " user=vellumor password=" + secret,
       {},
       "cannot read the database"},
      {"no history in it",
       "host=" + shared_server_dir() + " user=vellumor dbname=postgres",
       {"PGPASSWORD=" + db_.password()},
       "holds no vellumor history"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto done = testing_support::run_to_end(view_launch({"--db", c.url}, c.env));
    EXPECT_EQ(done.exit, testing_support::exited(1));
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
    EXPECT_EQ((done.out + done.err).find(secret), std::string::npos);
    EXPECT_EQ((done.out + done.err).find(db_.password()), std::string::npos);
  }
}

TEST_F(DbViewTest, UnknownSourcesAndMissingOnesAreClearErrors) {
  ASSERT_EQ(store("demo", kDemo).exit.code, 0);
  const Viewer db = db_view();
  EXPECT_EQ(db.ok("/api/status"), json::parse(R"({"db":true,"source":null})"));
  for (const std::string path :
       {"/api/graph?source=robot9", "/api/status?source=robot9", "/api/cycle?source=robot9&at=end"}) {
    const Reply reply = db.get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, json::parse(R"({"error":"no source named robot9"})"));
  }
  EXPECT_EQ(db.get("/api/graph?cycle=0").status, 400);
  const Viewer recorded(view_launch({kDemo}));
  EXPECT_EQ(recorded.get("/api/sources").status, 404);
}

// The server goes away under a page and comes back: the answers say so, then recover.
TEST_F(DbViewTest, ADatabaseThatGoesAwayIsReportedAndRecovered) {
  // Its own server, in a folder the server's user can reach (a test's folder is the tester's alone).
  PostgresServer server("/tmp/vellumor-pg-view-" + std::to_string(::getpid()));
  TestDatabase db(server.dir());
  ASSERT_EQ(testing_support::run_to_end(db.store({"--source", "demo", kDemo})).exit.code, 0);
  const Viewer view(view_launch({"--db", db.url()}, {"PGPASSWORD=" + db.password()}));
  ASSERT_TRUE(view.serving());
  const json before = view.ok("/api/graph?source=demo&cycle=3&since=0");
  server.halt();
  const Reply graph = view.get("/api/graph?source=demo&cycle=2&since=0");
  EXPECT_EQ(graph.status, 503);
  EXPECT_NE(graph.body["error"].get<std::string>().find("the database"), std::string::npos) << graph.body;
  const json status = view.ok("/api/status?source=demo");
  EXPECT_EQ(status["cycles"], 5) << "what is known still answers";
  EXPECT_TRUE(status.contains("unavailable")) << status;
  server.resume();
  EXPECT_EQ(view.ok("/api/graph?source=demo&cycle=3&since=0"), before);
  EXPECT_FALSE(view.ok("/api/status?source=demo").contains("unavailable"));
}

}  // namespace
}  // namespace vellumor::testing
