// vellumor-store as a role that does not own the schema: once the owner ran
// vellumor.allow_store for it, it stores streams whose records open new months
// and drops old months with --retain, and still does after the functions were
// made again, as every upgrade makes them.

#include <unistd.h>

#include "schema.hpp"
#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

constexpr std::uint64_t kDay = 24 * 3600 * 1000;

class StorePrivilegesTest : public StoreTest {
 protected:
  StorePrivilegesTest() : role_("robot_" + std::to_string(::getpid())) {
    db_.query("DROP ROLE IF EXISTS " + role_);
    db_.query("CREATE ROLE " + role_ + " LOGIN PASSWORD '" + db_.password() + "'");
  }
  ~StorePrivilegesTest() override {
    try {
      db_.query("DROP OWNED BY " + role_);
      db_.query("DROP ROLE " + role_);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the server goes with the fixture
    }
  }

  // The store run to its end as the role.
  testing_support::Finished store_as_role(std::vector<std::string> args) const {
    testing_support::Launch launch = db_.store(std::move(args));
    std::string& url = launch.argv[2];
    url.replace(url.find("user=vellumor"), 13, "user=" + role_);
    return testing_support::run_to_end(launch);
  }

  std::string role_;
};

TEST_F(StorePrivilegesTest, ARoleAllowedToStoreNeedsNothingMore) {
  // The owner makes the schema; the role may not store until allowed.
  ASSERT_EQ(store("first", dir_.write("first.jsonl", json_stream(churning_graph(kStart, 3, 2)))).exit.code,
            0);
  const std::string old_file =
      dir_.write("old.jsonl", json_stream(churning_graph(kStart - 150 * kDay, 40, 3, {}, 3 * kDay)));
  const auto refused = store_as_role({"--source", "robot", old_file});
  EXPECT_EQ(refused.exit.code, 1) << refused.err;
  EXPECT_NE(refused.err.find("permission denied"), std::string::npos) << refused.err;

  db_.query("SELECT vellumor.allow_store('" + role_ + "', true)");
  const auto partitions = [this] {
    return count("SELECT count(*) FROM pg_inherits WHERE inhparent = 'vellumor.record_row'::regclass");
  };
  const std::uint64_t before = partitions();
  const auto stored = store_as_role({"--source", "robot", old_file});
  ASSERT_EQ(stored.exit.code, 0) << stored.err;
  EXPECT_GE(partitions(), before + 4) << "a partition for each new month";
  expect_graph_at_every_cycle("robot", testing_support::read_file(old_file), 7);

  // What an upgrade does to the functions keeps what the role was allowed.
  auto owner = Connection::open(db_.url() + " password=" + db_.password());
  ASSERT_TRUE(owner) << owner.error().message;
  ASSERT_TRUE(remake_functions(*owner));
  const auto later = store_as_role(
      {"--source", "robot", "--retain", "30",
       dir_.write("later.jsonl",
                  json_stream(churning_graph(kStart - 10 * kDay, 5, 3, Names{"l", "/later"})))});
  ASSERT_EQ(later.exit.code, 0) << later.err;
  EXPECT_NE(later.err.find("month(s) of records"), std::string::npos) << later.err;
  EXPECT_LT(partitions(), before + 4);
}

}  // namespace
}  // namespace vellumor::testing
