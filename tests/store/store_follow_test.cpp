// vellumor-store --follow: a file that grows, is rotated, ends in a torn
// record for a while, and a database that goes away and comes back.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;

// Lets the store read files while they grow, get renamed or meet a database that refuses or is
// gone, and checks that each record arrives once. The append helper plays the writer of the file,
// and the tests poll the database or the store's error text to learn when the store has reached a
// given state. Each next disturbance comes after such a wait, since the store runs at its own pace
// beside the test. A store with --follow is ended by SIGTERM, while the one without it ends by
// itself.
void append(const std::string& file, std::string_view bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file when
  // append returns. A missing file is created, which is how a new one appears after the rename.
  std::ofstream(file, std::ios::binary | std::ios::app)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(StoreTest, FollowsAFileAcrossARotationAndWaitsForATornRecord) {
  const std::string file = dir_ / "graph.jsonl";
  const auto first = churning_graph(kStart, 50, 4, Names{"a", "/robot"});
  const std::string first_stream = json_stream(first);
  const std::size_t half = first_stream.size() / 2;
  // Cut in the middle of a line: the store must wait for the rest of it.
  append(file, first_stream.substr(0, half));
  ChildProcess store(db_.store({"--source", "robot", "--follow", file}));
  // Counts the newlines in the first half, which is the number of complete records: a cut inside
  // the third line gives 2.
  const std::uint64_t whole = static_cast<std::uint64_t>(
      std::count(first_stream.begin(), first_stream.begin() + static_cast<std::ptrdiff_t>(half), '\n'));
  // The -1 for a missing schema becomes 0 here; cast directly, it would turn into a huge unsigned
  // number.
  const auto stored = [this] { return static_cast<std::uint64_t>(std::max(0LL, db_.stored_records())); };
  ASSERT_TRUE(wait_for([&] { return stored() == whole; })) << stored() << " of " << whole;
  // Gives the store time to take the torn line by mistake; without the pause the count would be
  // checked too early to show it.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(stored(), whole);
  append(file, first_stream.substr(half));
  ASSERT_TRUE(wait_for([&] { return stored() == first.size(); })) << store.error_text();

  // Rotation: renamed, written on a little (the old agent ends), then a new file.
  const auto second = churning_graph(kStart + 60000, 30, 3, Names{"b", "/robot"});
  std::filesystem::rename(file, file + ".1");
  // The tail goes into the renamed file before a new one exists at the old path, and it still has
  // to be stored, as part of the first stream.
  const auto tail = std::vector<EventRecord>{{kStart + 50000, Ping{}}};
  append(file + ".1", json_stream(tail));
  append(file, json_stream(second));
  ASSERT_TRUE(wait_for([&] { return stored() == first.size() + tail.size() + second.size(); }))
      << stored() << "\n"
      << store.error_text();
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.stream"), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM vellumor.record"), first.size() + tail.size() + second.size());
  // The last argument is false because the first stream answers for moments before the second
  // begins.
  expect_graph_at_every_cycle("robot", json_stream(second), 1, false);
  store.send(SIGTERM);
  store.wait();
  EXPECT_NE(store.error_text().find("rotated"), std::string::npos) << store.error_text();
}

TEST_F(StoreTest, WaitsForTheDatabaseWithBoundedMemoryAndGoesOnWhereItStopped) {
  // A server of its own, since halting the shared one would break other tests; the process id
  // keeps parallel runs apart. It is declared before the database and the store, so it is
  // destroyed after both.
  const std::string server_path =
      (std::filesystem::path("/tmp") / ("vellumor-pg-outage-" + std::to_string(::getpid()))).string();
  const PostgresServer server(server_path);
  TestDatabase db(server.dir());
  const std::string file = dir_ / "graph.bin";
  const auto before = churning_graph(kStart, 200, 10);
  append(file, binary_stream(before));
  ChildProcess store(db.store({"--source", "robot", "--follow", file}));
  const auto stored = [&db] { return static_cast<std::uint64_t>(std::max(0LL, db.stored_records())); };
  ASSERT_TRUE(wait_for([&] { return stored() == before.size(); })) << store.error_text();

  server.halt();
  // Far more than the store may hold while it waits: it must stop reading.
  const auto during = churning_graph(kStart + 100000, 60000, 10, Names{"x", "/robot"});
  const std::string continued = binary_stream(during);
  append(file, continued);
  ASSERT_TRUE(wait_for([&] { return store.error_text().find("unreachable") != std::string::npos; }))
      << store.error_text() << " running: " << store.running();
  // Leaves time for memory to grow, should the store go on reading during the outage.
  std::this_thread::sleep_for(3s);
  // VmHWM is the peak of resident memory on Linux, so a buffer already freed still counts. The
  // limit below is 65,536 KiB, or 64 MiB.
  const long rss = store.memory_kib("VmHWM");
  EXPECT_LT(rss, 64 * 1024) << "KiB at its peak, for " << continued.size() << " bytes not yet stored";
  server.resume();
  ASSERT_TRUE(wait_for([&] { return stored() == before.size() + during.size(); }, 120s))
      << stored() << "\n"
      << store.error_text();
  // count() of the fixture would ask db_, which is a different database on the shared server.
  EXPECT_EQ(std::stoull(db.value("SELECT count(*) FROM vellumor.record")), before.size() + during.size());
  EXPECT_NE(store.error_text().find("connected to the database again"), std::string::npos);
  store.send(SIGTERM);
  store.wait();
}

TEST_F(StoreTest, AFullDiskIsWaitedOutWithPausesGrowingFromOneSecond) {
  const std::string file = dir_ / "graph.bin";
  const auto first = churning_graph(kStart, 20, 4);
  // This first run makes the schema, without which the trigger below would have no table to attach
  // to.
  ASSERT_EQ(store("robot", dir_.write("first.bin", binary_stream(first))).exit.code, 0);
  // The server itself refuses each batch with SQLSTATE 53100 (disk_full) until the flag is cleared.
  db_.query("CREATE TABLE disk_full (is_full boolean)");
  db_.query("INSERT INTO disk_full VALUES (true)");
  // RETURN NEW lets the update through once the flag is cleared; a NULL from a BEFORE row trigger
  // would silently skip the row.
  db_.query(
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF (SELECT is_full FROM disk_full) THEN RAISE EXCEPTION 'could not extend file' USING ERRCODE = "
      "'disk_full'; "
      "END IF; RETURN NEW; END $$");
  db_.query("CREATE TRIGGER refuse BEFORE UPDATE ON vellumor.stream FOR EACH ROW EXECUTE FUNCTION refuse()");
  const auto more = churning_graph(kStart + 100000, 50, 4, Names{"x", "/robot"});
  append(file, binary_stream(more));
  ChildProcess stored(db_.store({"--source", "robot", file}));
  // Seeing the 4 s pause means that the pauses of 1 s and 2 s should already have been reported.
  ASSERT_TRUE(wait_for([&] { return stored.error_text().find("trying again in 4 s") != std::string::npos; }))
      << stored.error_text();
  db_.query("UPDATE disk_full SET is_full = false");
  const auto finished = stored.finish(testing_support::Clock::now() + 60s);
  EXPECT_EQ(finished.exit.code, 0) << finished.err;
  const std::string said = stored.error_text() + finished.err;
  const auto one = said.find("could not extend file");
  ASSERT_NE(one, std::string::npos) << said;
  // find gives npos, the largest value, for a missing text. A missing 1 s fails here, and a
  // missing 2 s passes here but fails on the next line.
  EXPECT_LT(said.find("trying again in 1 s"), said.find("trying again in 2 s")) << said;
  EXPECT_LT(said.find("trying again in 2 s"), said.find("trying again in 4 s")) << said;
  EXPECT_EQ(count("SELECT records FROM vellumor.sources WHERE source = 'robot'"), first.size() + more.size());
}

}  // namespace
}  // namespace vellumor::testing
