// vellumor.graph_at against the replay that vellumor-decode --at prints, and
// storing the same stream again.

#include <sstream>

#include "replay/json_record.hpp"
#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

// Stores streams in both formats and compares graph_at with a replay, with the output of
// vellumor-decode and with the expected row counts. Streams come from a recorded demo or are
// generated, are written to files and then go through the store, while the same bytes are replayed
// in memory for the expected graphs. Source names decide what meets in the database: runs under
// one name are tested for repetition and overlap, and different names keep cases apart. The last
// test runs the SQL of a documentation page against such stored data.
std::vector<EventRecord> demo_records() {
  std::vector<EventRecord> records;
  std::istringstream in(testing_support::read_file(VELLUMOR_REPLAY_FIXTURES "/demo-recording.jsonl"));
  // Each line has to be a valid record, as the result is dereferenced without a check.
  for (std::string line; std::getline(in, line);) records.push_back(*parse_json_record(line));
  return records;
}

// One stream to store and compare; stride is the step between the cycles checked, and 1 checks
// every cycle.
struct StreamCase {
  const char* name;
  std::vector<EventRecord> records;
  std::size_t stride = 1;
};

TEST_F(StoreTest, GraphAtEqualsTheReplayAtEveryCycle) {
  const std::vector<StreamCase> cases = {
      {"demo", demo_records()},
      // Past 4,096 records and the graph's size: keyframes in the database.
      {"churn", churning_graph(kStart, 1500, 20), 7},
      {"odd", churning_graph(kStart, 40, 5, odd_names())},
  };
  for (const StreamCase& c : cases) {
    for (const Format format : {Format::Json, Format::Binary}) {
      // The format is part of the source name because the same records under one source would be
      // recognised as already stored, and the second format would add nothing to compare.
      const std::string source = std::string(c.name) + (format == Format::Json ? "_json" : "_binary");
      SCOPED_TRACE(source);
      const std::string stream = stream_of(format, c.records);
      const auto stored = store(source, dir_.write(source, stream));
      ASSERT_EQ(stored.exit.code, 0) << stored.err;
      EXPECT_EQ(count("SELECT records FROM vellumor.sources WHERE source = '" + source + "'"),
                c.records.size());
      // The step falls back to 1 near the end, so the last cycle is always checked: 20 cycles with
      // a stride of 7 give 0, 7, 14 and then 15 to 19.
      expect_graph_at_every_cycle(source, stream, c.stride);
    }
  }
  // Makes sure that the long stream did produce keyframes, so the comparisons above also covered
  // graphs rebuilt with them present.
  EXPECT_GE(count("SELECT count(*) FROM vellumor.keyframe k JOIN vellumor.stream s ON s.id = k.stream_id "
                  "JOIN vellumor.source so ON so.id = s.source_id WHERE so.name = 'churn_json'"),
            1u);
}

TEST_F(StoreTest, GraphAtEqualsVellumorDecodeAt) {
  const std::string file = VELLUMOR_REPLAY_FIXTURES "/demo-recording.jsonl";
  ASSERT_EQ(store("demo", file).exit.code, 0);
  // The replay supplies just the moments to ask about; the expected graph is what the separate
  // program prints for each.
  const Recording recording = replayed(testing_support::read_file(file));
  for (const Cycle& cycle : recording.cycles()) {
    testing_support::Launch decode;
    decode.argv = {testing_support::built("tools/vellumor-decode/vellumor-decode"), "--at",
                   std::to_string(cycle.ts), file};
    const auto printed = testing_support::run_to_end(decode);
    ASSERT_EQ(printed.exit.code, 0) << printed.err;
    EXPECT_EQ(graph_at("demo", cycle.ts), nlohmann::json::parse(printed.out)) << cycle.ts;
  }
}

TEST_F(StoreTest, StoringAStreamAgainAddsNothing) {
  const auto records = churning_graph(kStart, 600, 10);
  const std::string json = dir_.write("run.jsonl", json_stream(records));
  const std::string binary = dir_.write("run.bin", binary_stream(records));
  // The same run again, and in the other format: the stream is known by its first record.
  for (const std::string& file : {json, json, binary}) {
    const auto stored = store("robot", file);
    ASSERT_EQ(stored.exit.code, 0) << stored.err;
    EXPECT_EQ(count("SELECT count(*) FROM vellumor.record"), records.size());
    EXPECT_EQ(count("SELECT count(*) FROM vellumor.stream"), 1u);
  }
  // A stream that grew since it was stored: only what it gained.
  auto longer = records;
  // One more record, 100 ms after the last, so the totals below must rise by exactly one.
  longer.push_back({records.back().ts + 100, Ping{}});
  ASSERT_EQ(store("robot", dir_.write("longer.jsonl", json_stream(longer))).exit.code, 0);
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.record"), longer.size());
  // Had the longer file been taken for a new stream with its own numbering, numbers would repeat
  // and this count would fall short of the rows.
  EXPECT_EQ(count("SELECT count(DISTINCT seq) FROM vellumor.record"), longer.size());
}

TEST_F(StoreTest, TwoRunsWithTheClockSetBackAreBothKeptWhole) {
  // The robot rebooted with its clock 5 s behind: the second run's moments overlap the first's.
  const auto first = churning_graph(kStart, 100, 6, Names{"a", "/robot"});
  const auto second = churning_graph(kStart - 5000, 80, 4, Names{"b", "/robot"});
  const std::string first_stream = json_stream(first);
  const std::string second_stream = binary_stream(second);
  ASSERT_EQ(store("robot", dir_.write("first", first_stream)).exit.code, 0);
  ASSERT_EQ(store("robot", dir_.write("second", second_stream)).exit.code, 0);
  // The first run comes in again after the second: it must be recognised although it is no longer
  // the newest, and must not take precedence over the second below.
  ASSERT_EQ(store("robot", dir_.write("first-again", first_stream)).exit.code, 0);
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.record"), first.size() + second.size());
  EXPECT_EQ(count("SELECT records FROM vellumor.sources"), first.size() + second.size());
  // The database is new, so the streams have the ids 1 and 2 in the order they were first stored.
  // Numbering is checked within each, as both use the same range.
  for (const auto& [stream, records] : {std::pair{1, &first}, std::pair{2, &second}}) {
    EXPECT_EQ(
        count("SELECT count(DISTINCT seq) FROM vellumor.record WHERE stream_id = " + std::to_string(stream)),
        records->size());
  }
  // A moment only the first run covers is answered by it; one both cover, by the later run.
  const Recording a = replayed(first_stream);
  const Recording b = replayed(second_stream);
  const std::size_t late = a.cycles().size() - 2;
  // Guards the choice of cycle: it must lie after the end of the second run, or the second run
  // could answer for it.
  ASSERT_GT(a.cycles()[late].ts, b.cycles().back().ts);
  EXPECT_EQ(graph_at("robot", a.cycles()[late].ts), expected_at(a, late));
  EXPECT_EQ(graph_at("robot", b.cycles()[3].ts), expected_at(b, 3));
  const std::size_t overlap = b.cycles().size() - 3;
  // Guards the overlap in the same way: this moment lies after the start of the first run, and the
  // assertion above puts it before that run's end.
  ASSERT_GT(b.cycles()[overlap].ts, a.cycles().front().ts);
  EXPECT_EQ(graph_at("robot", b.cycles()[overlap].ts), expected_at(b, overlap));
}

// Every ```sql block of docs/fleet.md, run by psql as a reader would, on the demo stored as robot7
// and a faulty robot as robot3.
TEST_F(StoreTest, TheSqlOfTheFleetPageRunsAsWritten) {
  ASSERT_EQ(store("robot7", VELLUMOR_REPLAY_FIXTURES "/demo-recording.jsonl").exit.code, 0);
  ASSERT_EQ(store("robot3", dir_.write("robot3.jsonl", json_stream(faulty_robot(kStart, 210)))).exit.code, 0);
  std::istringstream page(testing_support::read_file(VELLUMOR_SOURCE_DIR "/docs/fleet.md"));
  std::vector<std::string> blocks;
  bool inside = false;
  for (std::string line; std::getline(page, line);) {
    // Only a line that is exactly the sql fence opens a block, so fences of other languages and
    // their contents are passed over.
    if (!inside && line == "```sql") {
      inside = true;
      blocks.emplace_back();
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      // getline removed the newline; without it, a line comment in the SQL would swallow the line
      // after it.
      blocks.back() += line + "\n";
    }
  }
  // If no blocks were found, the loop below would pass without running anything.
  ASSERT_GE(blocks.size(), 5u);
  for (const std::string& block : blocks) {
    SCOPED_TRACE(block);
    testing_support::Launch psql;
    // -X keeps a user's psqlrc from changing the output. ON_ERROR_STOP makes a failing statement
    // end psql with a nonzero code; by default it would carry on with the file and exit with 0.
    psql.argv = {VELLUMOR_PSQL, "-X",      "-v", "ON_ERROR_STOP=1",
                 "-d",          db_.url(), "-f", dir_.write("block.sql", block)};
    psql.env = {"PGPASSWORD=" + db_.password()};
    const auto ran = testing_support::run_to_end(psql);
    EXPECT_EQ(ran.exit.code, 0) << ran.err;
    // Notices and warnings go to stderr too, so a block that merely warns also fails.
    EXPECT_TRUE(ran.err.empty()) << ran.err;
    EXPECT_NE(ran.out.find(" row"), std::string::npos) << ran.out;  // "(1 row)", "(6 rows)"
    if (block.find("blinker") != std::string::npos) {
      EXPECT_NE(ran.out.find("robot7"), std::string::npos) << ran.out;
    }
    // Each question about problems finds robot 3's.
    if (block.find("vellumor.problems") != std::string::npos) {
      // An empty result still prints a footer and would pass the row check above, so it is ruled
      // out here; robot7 must not show up among the problems.
      EXPECT_EQ(ran.out.find("(0 rows)"), std::string::npos) << ran.out;
      EXPECT_EQ(ran.out.find("robot7"), std::string::npos) << ran.out;
    }
  }
}

}  // namespace
}  // namespace vellumor::testing
