// The store killed, refused, fed garbled records, and its database going away.

#include <csignal>

#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

using testing_support::ChildProcess;

// Runs the store as a child process, disturbs it with SIGKILL, unusable connection strings,
// damaged records or old months to drop, and then reads the database to see what was kept. Row
// counts are held against the generated records, and graphs from graph_at against a replay of the
// same stream. The fixture gives each test its own database and folder, so counts over whole
// tables cover just what that test stored. Order matters within a test, as runs under one source
// build on what earlier runs left there.
TEST_F(StoreTest, KilledAtAnyMomentAndStartedAgainStoresEveryRecordOnce) {
  const auto records = churning_graph(kStart, 40000, 50);
  const std::string stream = binary_stream(records);
  const std::string file = dir_.write("run.bin", stream);
  // Killed once the database holds more than each of these, which lands in the middle of a later batch.
  for (const std::uint64_t point : {0ull, 1ull, 20000ull, 45000ull, 90000ull}) {
    ChildProcess store(db_.store({"--source", "robot", file}));
    // stored_records gives -1 until the schema exists, so even point 0 waits for the store to make
    // it. A store that ends early also ends the wait, which would otherwise run for its full 60
    // seconds.
    ASSERT_TRUE(
        wait_for([&] { return db_.stored_records() >= static_cast<long long>(point) || !store.running(); }));
    store.send(SIGKILL);
    store.wait();
  }
  const auto finished = store("robot", file);
  ASSERT_EQ(finished.exit.code, 0) << finished.err;
  // The three counts work together: n rows, n distinct numbers and a highest number of n mean that
  // nothing was stored twice and, with numbering from 1, that nothing was skipped.
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.record"), records.size());
  EXPECT_EQ(count("SELECT count(DISTINCT seq) FROM vellumor.record"), records.size());
  EXPECT_EQ(count("SELECT max(seq) FROM vellumor.record"), records.size());
  // The keyframes are those an uninterrupted store makes.
  ASSERT_EQ(store("again", dir_.write("copy.bin", stream)).exit.code, 0);
  const auto keyframes = [this](const std::string& source) {
    return db_.value(
        "SELECT string_agg(k.seq::text, ',' ORDER BY k.seq) FROM vellumor.keyframe k "
        "JOIN vellumor.stream s ON s.id = k.stream_id JOIN vellumor.source so ON so.id = s.source_id "
        "WHERE so.name = '" +
        source + "'");
  };
  EXPECT_EQ(keyframes("robot"), keyframes("again"));
  // string_agg over no rows is NULL, which value() returns as an empty string, so two stores
  // without a single keyframe would pass the comparison above.
  EXPECT_NE(keyframes("robot"), "");
  const Recording recording = replayed(stream);
  // Samples the start, a third of the way in and the end: of 9 cycles, those would be 0, 3 and 8.
  for (const std::size_t cycle :
       {std::size_t{0}, recording.cycles().size() / 3, recording.cycles().size() - 1})
    EXPECT_EQ(graph_at("robot", recording.cycles()[cycle].ts), expected_at(recording, cycle)) << cycle;
}

TEST_F(StoreTest, ADatabaseItCannotUseIsAClearErrorWithoutThePassword) {
  const std::string file = dir_.write("run.jsonl", json_stream(churning_graph(kStart, 3, 2)));
  const std::string secret = "s3cret-Pa55word";
  struct Case {
    const char* what;
    std::string url;
    std::string env;
    const char* says;
  };
  // The first two cases reach the server and fail at its password check. The last two find no
  // server: libpq takes a host that is a folder path as the place of a Unix socket, and this
  // folder holds none.
  const std::vector<Case> cases = {
      {"wrong password in the URL", db_.url() + " password=" + secret,
       "PGPASSWORD=", "password authentication failed"},
      {"wrong password in PGPASSWORD", db_.url(), "PGPASSWORD=" + secret, "password authentication failed"},
      {"no server at the socket", "host=" + dir_.path().string() + " user=vellumor password=" + secret,
       "PGPASSWORD=", "No such file"},
      {"no server at the port", "postgresql://vellumor:" + secret + "@127.0.0.1:1/db?connect_timeout=5",
       "PGPASSWORD=", "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::Launch launch = db_.store({"--source", "robot", file});
    // The arguments begin with the program, --db and the URL, so index 2 is the URL. Replacing env
    // too takes away the working password that store() of the database put there.
    launch.argv[2] = c.url;
    launch.env = {c.env};
    const auto done = testing_support::run_to_end(launch);
    EXPECT_EQ(done.exit.code, 1);
    EXPECT_NE(done.err.find("vellumor-store: cannot use the database: "), std::string::npos) << done.err;
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find(secret), std::string::npos) << done.err;
    EXPECT_EQ(done.out.find(secret), std::string::npos) << done.out;
  }
}

TEST_F(StoreTest, AGarbledRecordStopsTheStoreAfterTheRecordsBeforeIt) {
  const auto records = churning_graph(kStart, 5, 3);
  const std::string good = json_stream({records[0], records[1]});
  std::string binary = binary_stream({records[0], records[1], records[2]});
  // Records are encoded one after another, so the size of the first two is the offset where the
  // third begins.
  const std::size_t third = binary_stream({records[0], records[1]}).size();
  binary[third + 4] = '\x7f';  // the ts column's header: no such integer packing
  auto with_nul = records[2];
  // The explicit length (3 + 1 + 4 = 8) keeps what follows the NUL; a plain C string would end
  // there. The record still encodes, but PostgreSQL text cannot hold that byte, so the error gives
  // the offset of the whole record.
  std::get<NodeAdded>(with_nul.event).name = std::string("nul\0name", 8);
  struct Case {
    const char* what;
    std::string stream;
    std::uint64_t offset;
    const char* says;
  };
  // The broken JSON line is 16 bytes long, so good.size() + 16 is the point where it breaks off.
  const std::vector<Case> cases = {
      {"a line that is not JSON", good + "{\"ts\":12,\"type\":\n" + json_stream({records[2]}),
       good.size() + 16, "not JSON"},
      {"a binary record with a bad byte", binary, third + 4, "ts"},
      {"a NUL in a name", binary_stream({records[0], records[1], with_nul}), third, "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The position in the vector gives robot0, robot1 and robot2, so each case counts its own
    // records. This needs c to be a reference into cases, not a copy.
    const std::string source = "robot" + std::to_string(&c - cases.data());
    const auto done = store(source, dir_.write(source, c.stream));
    EXPECT_EQ(done.exit.code, 1);
    EXPECT_NE(done.err.find("record 3 at byte offset " + std::to_string(c.offset)), std::string::npos)
        << done.err;
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
    // The failed run still leaves the two good records before the bad one committed.
    EXPECT_EQ(count("SELECT records FROM vellumor.sources WHERE source = '" + source + "'"), 2u);
  }
}

TEST_F(StoreTest, RetainDropsOldMonthsAndGraphAtAnswersFromTheCut) {
  // Three old months, then the present.
  constexpr std::uint64_t kDay = 86'400'000;
  const std::uint64_t now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  auto records = churning_graph(1'579'000'000'000, 90, 6, {}, kDay);  // 2020-01-14, one cycle a day
  const auto recent = churning_graph(now - 1000, 5, 6, {}, 100);
  for (const auto& record : recent) {
    // The recent part goes on with the graph of the old part, whose nodes and topics are already
    // in records, so their additions are not repeated.
    if (!std::holds_alternative<NodeAdded>(record.event) && !std::holds_alternative<TopicAdded>(record.event))
      records.push_back(record);
  }
  const std::string stream = json_stream(records);
  ASSERT_EQ(store("robot", dir_.write("run.jsonl", stream)).exit.code, 0);
  const std::uint64_t months =
      count("SELECT count(*) FROM pg_inherits WHERE inhparent = 'vellumor.record_row'::regclass");
  ASSERT_GE(months, 4u);
  // Retention gets a run of its own, after the old months are stored, so it has existing
  // partitions to drop.
  const auto retained = store("robot", dir_.write("empty", ""), {"--retain", "30"});
  ASSERT_EQ(retained.exit.code, 0) << retained.err;
  EXPECT_NE(retained.err.find("dropped " + std::to_string(months - 1) + " month(s)"), std::string::npos)
      << retained.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_inherits WHERE inhparent = 'vellumor.record_row'::regclass"), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.record WHERE ts < now() - interval '30 days'"), 0u);
  // The count kept per source has to shrink along with the dropped rows.
  EXPECT_EQ(count("SELECT records FROM vellumor.sources"), count("SELECT count(*) FROM vellumor.record"));
  // From the last record of the dropped months on, every cycle still reads as the replay has it.
  const Recording recording = replayed(stream);
  const auto& cycles = recording.cycles();
  // Finds the first cycle of the recent part, which must exist for the search to stop. If the old
  // part had cycles 0 to 89, this gives 90: cycle 89 must still be answered although its month is
  // gone, while 88 lies before the cut and gives NULL.
  std::size_t first_kept = 0;
  while (cycles[first_kept].ts < now - 1000) ++first_kept;
  for (std::size_t i = first_kept - 1; i < cycles.size(); ++i)
    EXPECT_EQ(graph_at("robot", cycles[i].ts), expected_at(recording, i)) << i;
  // One millisecond before the first kept cycle, the state at the cut still has to be the answer.
  EXPECT_EQ(graph_at("robot", cycles[first_kept].ts - 1), expected_at(recording, first_kept - 1));
  EXPECT_FALSE(graph_at("robot", cycles[first_kept - 2].ts)) << "a moment of the dropped months";
}

}  // namespace
}  // namespace vellumor::testing
