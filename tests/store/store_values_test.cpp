// Values between the programs and the database: numbers read from query
// results, moments in milliseconds both ways, and a session setting a person
// set by hand.

#include "sql_time.hpp"
#include "store_fixture.hpp"
#include "store_streams.hpp"

namespace vellumor::testing {
namespace {

TEST(IntegerAt, ANumberOrAnErrorNeverAMadeUpZero) {
  const Row row = {std::string("42"),  std::string("-7"),
                   std::nullopt,       std::string(""),
                   std::string("12x"), std::string("99999999999999999999"),
                   std::string(" 1"),  std::string("9223372036854775807")};
  const std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> cases = {
      {0, 42},           {1, -7},           {2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt},
      {5, std::nullopt}, {6, std::nullopt}, {7, INT64_MAX},    {8, std::nullopt}};  // 8: no such column
  for (const auto& [column, expected] : cases) {
    SCOPED_TRACE(column);
    const auto value = integer_at(row, column);
    ASSERT_EQ(value.has_value(), expected.has_value()) << (value ? "" : value.error().message);
    if (expected) {
      EXPECT_EQ(*value, *expected);
    } else {
      EXPECT_FALSE(value.error().transient);
    }
  }
}

TEST_F(StoreTest, MillisecondsAndTimestamptzConvertExactlyBothWays) {
  for (const std::uint64_t ms : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{946684799999}, kStart,
                                 kStart + 999, std::uint64_t{253402300799999}}) {
    SCOPED_TRACE(ms);
    const std::string moment = timestamptz_from_ms(std::to_string(ms));
    EXPECT_EQ(db_.value("SELECT " + ms_from_timestamptz(moment)), std::to_string(ms));
    EXPECT_EQ(db_.value("SELECT " + moment + " = " + moment_sql(ms)), "t");
  }
}

// A hand-set vellumor.freed_memory_kept that is not a number is ignored with a notice, as
// PostgreSQL ignores a bad value of its own settings.
TEST_F(StoreTest, AHandSetFreedMemorySettingThatIsNoNumberIsIgnoredWithANotice) {
  ASSERT_EQ(store("robot", dir_.write("robot.jsonl", json_stream(churning_graph(kStart, 5, 3)))).exit.code,
            0);
  for (const std::string value : {"lots", "-1", "1e9", "99999999999"}) {
    SCOPED_TRACE(value);
    testing_support::Launch psql;
    psql.argv = {VELLUMOR_PSQL,
                 "-X",
                 "-v",
                 "ON_ERROR_STOP=1",
                 "-At",
                 "-d",
                 db_.url(),
                 "-c",
                 "SET vellumor.freed_memory_kept = '" + value + "'",
                 "-c",
                 "SELECT vellumor.graph_at('robot', " + moment_sql(kStart + 1000) + ") IS NOT NULL"};
    psql.env = {"PGPASSWORD=" + db_.password()};
    const auto ran = testing_support::run_to_end(psql);
    EXPECT_EQ(ran.exit.code, 0) << ran.err;
    EXPECT_NE(ran.out.find("t"), std::string::npos) << ran.out;
    EXPECT_NE(ran.err.find("NOTICE:  vellumor.freed_memory_kept: ignoring"), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace vellumor::testing
