// A database a version-1 store filled, brought up to the current schema by
// the next store that connects: its history kept, graph_at answering as before.

#include <type_traits>
#include <variant>

#include "encode/json.hpp"
#include "schema.hpp"
#include "store_fixture.hpp"
#include "store_streams.hpp"
#include "stored_kind.hpp"
#include "support/files.hpp"

namespace vellumor::testing {
namespace {

// The stream's records as version 1 kept them (properties as jsonb in each
// row), with keyframes made by version 1's own SQL after the given records.
void fill_version_1(Connection& c, const std::string& source, const std::vector<EventRecord>& records,
                    const std::vector<std::uint64_t>& keyframes_after) {
  // The stream is opened with its first record as a JSON line, and the id that comes back is used
  // in all the statements below.
  std::string first_line;
  encode_json(records.front(), first_line);
  auto opened = c.query("SELECT stream_id FROM vellumor.open_stream($1, $2)", {source, first_line});
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string stream = *(*opened)[0][0];
  ASSERT_TRUE(c.query("SELECT vellumor.ensure_partition(" + moment_sql(records.front().ts) + ")"));
  ASSERT_TRUE(c.exec("BEGIN"));
  // Each row takes three parameters, so a full statement has 1500, well within the 65535 that
  // PostgreSQL's protocol allows.
  constexpr std::size_t kRowsAStatement = 500;
  for (std::size_t first = 0; first < records.size(); first += kRowsAStatement) {
    std::string sql =
        "INSERT INTO vellumor.record (stream_id, seq, ts, kind, name, namespace, properties) VALUES ";
    std::vector<std::string> params;
    // The last statement may be shorter: 3920 records make seven of 500 rows and one of 420.
    for (std::size_t i = first; i < std::min(records.size(), first + kRowsAStatement); ++i) {
      const EventRecord& record = records[i];
      // An event without properties is stored as the JSON value null, which is not the same as an
      // SQL NULL.
      std::string name, namespace_, properties = "null";
      std::visit(
          [&](const auto& event) {
            using Event = std::decay_t<decltype(event)>;
            // A ping has no name and only node events have a namespace. The constexpr tests keep
            // the missing members from being compiled, and the strings stay empty.
            if constexpr (!std::is_same_v<Event, Ping>) name = event.name;
            if constexpr (std::is_same_v<Event, NodeAdded> || std::is_same_v<Event, NodeRemoved>)
              namespace_ = event.namespace_;
            if constexpr (std::is_same_v<Event, NodeAdded> || std::is_same_v<Event, TopicAdded> ||
                          std::is_same_v<Event, ServiceAdded>) {
              properties.clear();
              encode_json_properties(event.properties, properties);
            }
          },
          record.event);
      // Parameters are numbered from what is already there: the first row uses $1 to $3, the
      // second, with n = 3, uses $4 to $6.
      const std::size_t n = params.size();
      if (i > first) sql += ',';
      // Numbers and moments are written into the statement, while the names and properties go as
      // parameters because they may hold quotes, backslashes and control characters. Sequence
      // numbers start at 1.
      sql += "(" + stream + "," + std::to_string(i + 1) + "," + moment_sql(record.ts) + "," +
             std::to_string(kind_index(record.event)) + ",$" + std::to_string(n + 1) + ",$" +
             std::to_string(n + 2) + ",$" + std::to_string(n + 3) + "::jsonb)";
      params.insert(params.end(), {name, namespace_, properties});
    }
    auto inserted = c.query_all(sql, params);
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
  // The stream's own row has to agree with the records just inserted, since they were put in
  // without the store that would have kept it up to date.
  ASSERT_TRUE(
      c.query("UPDATE vellumor.stream SET records = $2, first_ts = " + moment_sql(records.front().ts) +
                  ", last_ts = " + moment_sql(records.back().ts) + " WHERE id = $1",
              {stream, std::to_string(records.size())}));
  // Made once all the records are in, each for the sequence number it follows.
  for (const std::uint64_t seq : keyframes_after) {
    auto made = c.query("SELECT vellumor.make_keyframe($1, $2)", {stream, std::to_string(seq)});
    ASSERT_TRUE(made) << made.error().message;
  }
  ASSERT_TRUE(c.exec("COMMIT"));
}

// Version 1 as its stores made it, functions included (tests/store/schema-1-as-released.sql).
void make_version_1(Connection& c) {
  const std::string sql =
      testing_support::read_file(VELLUMOR_SOURCE_DIR "/tests/store/schema-1-as-released.sql");
  // One transaction, so a statement that fails leaves no half-made schema. The version row goes in
  // last.
  auto made =
      c.exec("BEGIN;CREATE SCHEMA vellumor;CREATE TABLE vellumor.schema_version (version integer NOT NULL);" +
             sql + ";INSERT INTO vellumor.schema_version VALUES (1);COMMIT");
  ASSERT_TRUE(made) << made.error().message;
}

// The answers of version 1 are collected first and compared after the upgrade, so the test holds
// the new schema to what the old one really said.
TEST_F(StoreTest, AVersion1DatabaseIsUpgradedInPlaceAndAnswersAsBefore) {
  auto connection = Connection::open(db_.url() + " password=" + db_.password());
  ASSERT_TRUE(connection) << connection.error().message;
  make_version_1(*connection);
  ASSERT_EQ(db_.value("SELECT version FROM vellumor.schema_version"), "1");

  // The first cycle gives 21 records. Of the other 1199, 299 are single pings and 900 bring four
  // records each, 3920 in all, so every keyframe asked for below lies inside the stream.
  const auto robot = churning_graph(kStart, 1200, 10, odd_names());
  const auto other = churning_graph(kStart + 50, 300, 4, Names{"o", "/other"});
  // Two of the keyframes follow neighbouring records, and the other source has none, so the
  // upgrade meets both cases.
  fill_version_1(*connection, "robot", robot, {1000, 2500, 2501});
  fill_version_1(*connection, "other", other, {});
  ASSERT_GE(count("SELECT count(*) FROM vellumor.keyframe_entry"), 10u);

  const Recording recording = replayed(json_stream(robot));
  const auto& cycles = recording.cycles();
  std::vector<std::optional<nlohmann::json>> before;
  for (const Cycle& cycle : cycles) before.push_back(graph_at("robot", cycle.ts));
  const Rows records_before = db_.query(
      "SELECT source, stream, seq, ts, type, name, namespace, properties "
      "FROM vellumor.records ORDER BY stream, seq");
  // A sample is enough here: it shows that the old answers were right before they serve as the
  // measure for the new ones.
  for (std::size_t i = 0; i < cycles.size(); i += 97)
    ASSERT_EQ(before[i], expected_at(recording, i)) << "version 1 itself, cycle " << i;

  // The next store upgrades the database, then finds the stream stored and adds a new one.
  const auto again = store("robot", dir_.write("robot.bin", binary_stream(robot)));
  ASSERT_EQ(again.exit.code, 0) << again.err;
  EXPECT_EQ(db_.value("SELECT version FROM vellumor.schema_version"), std::to_string(kSchemaVersion));
  // Read in the same order as before, since the rows are compared one by one.
  EXPECT_EQ(db_.query("SELECT source, stream, seq, ts, type, name, namespace, properties "
                      "FROM vellumor.records ORDER BY stream, seq"),
            records_before);
  for (std::size_t i = 0; i < cycles.size(); ++i)
    EXPECT_EQ(graph_at("robot", cycles[i].ts), before[i]) << "cycle " << i << " at " << cycles[i].ts;

  // Starts a second after the last cycle and uses the same odd names, so old and new records of
  // one source lie side by side.
  const auto later = churning_graph(cycles.back().ts + 1000, 200, 6, odd_names());
  const std::string later_stream = json_stream(later);
  const auto stored = store("robot", dir_.write("later.jsonl", later_stream));
  ASSERT_EQ(stored.exit.code, 0) << stored.err;
  expect_graph_at_every_cycle("robot", later_stream, 1, false);
  // The stream sent again must not count twice: 3920 records and the later 662 make 4582.
  EXPECT_EQ(count("SELECT records FROM vellumor.sources WHERE source = 'robot'"),
            robot.size() + later.size());
}

// The kinds the database names (vellumor.record_kind, and so vellumor.records) are the program's.
TEST_F(StoreTest, TheStoredKindsAreTheProgramsKinds) {
  // Any store will do here, as it is the schema that gets inspected and not the records.
  const auto stream = churning_graph(kStart, 3, 2);
  ASSERT_EQ(store("robot", dir_.write("robot.jsonl", json_stream(stream))).exit.code, 0);
  Rows expected;
  for (std::size_t kind = 0; kind < kEventKindCount; ++kind) {
    GraphEvent event;
    // Turns the run-time number into a compile-time one: the fold visits every alternative, and
    // only the one whose index equals `kind` is assigned, default-constructed.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I == kind ? (event = std::variant_alternative_t<I, GraphEvent>{}, 0) : 0), ...);
    }
    (std::make_index_sequence<kEventKindCount>());
    ASSERT_EQ(stored_kind(event), static_cast<std::int16_t>(kind));
    expected.push_back(Row{std::to_string(kind), std::string(json_type(event))});
  }
  // Whole tables are compared, so a kind that is missing, extra or numbered differently in the
  // database fails.
  EXPECT_EQ(db_.query("SELECT kind::text, type FROM vellumor.record_kind ORDER BY kind"), expected);
  // These constants stand apart from the variant, so a reordering of the events would leave them
  // behind unless checked.
  EXPECT_EQ(kStoredNode, stored_kind(NodeAdded{}));
  EXPECT_EQ(kStoredTopic, stored_kind(TopicAdded{}));
  EXPECT_EQ(kStoredService, stored_kind(ServiceAdded{}));
}

}  // namespace
}  // namespace vellumor::testing
