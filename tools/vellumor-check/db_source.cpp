#include "db_source.hpp"

#include <algorithm>
#include <utility>

#include "pg.hpp"
#include "stored_walk.hpp"

namespace vellumor {
namespace {

// The source's id; the outcome's error when it cannot be had.
std::optional<std::int32_t> source_id(Connection& connection, const std::string& source,
                                      StreamOutcome& outcome) {
  const auto failed = [&outcome](const DbError& error) {
    outcome.error = "reading the database: " + error.message;
    return std::nullopt;
  };
  auto schema = connection.query("SELECT to_regclass('vellumor.source') IS NOT NULL");
  if (!schema) return failed(schema.error());
  if (schema->empty() || (*schema)[0][0] != "t") {
    outcome.error = "the database holds no vellumor history (vellumor-store makes it when it first stores)";
    return std::nullopt;
  }
  auto rows = connection.query("SELECT id FROM vellumor.source WHERE name = $1", {source});
  if (!rows) return failed(rows.error());
  if (rows->empty() || !(*rows)[0][0]) {
    outcome.error = "the database holds no source named " + source;
    return std::nullopt;
  }
  auto id = integer_at((*rows)[0], 0);
  if (!id) return failed(id.error());
  return static_cast<std::int32_t>(*id);
}

// The walk into the checker, as vellumor-store replays it: each stream after
// the first begins a run of its own, and ends where the store's checks
// reached (its checked_to, past its last record where its file was followed
// and went quiet), so the problems found are those the store keeps.
class IntoChecker final : public StoredWalkVisitor {
 public:
  IntoChecker(HealthChecker& checker, const StreamOptions& options, StreamOutcome& outcome)
      : checker_(checker), options_(options), outcome_(outcome) {}

  bool stream_begins(const StoredStream& /*stream*/, bool first) override {
    if (!first) checker_.start_stream();
    return true;
  }
  bool cut_at(std::uint64_t ts) override {
    if (past_until(ts)) return false;
    reached(ts);
    return true;
  }
  bool record(EventRecord&& record) override {
    if (past_until(record.ts)) return false;
    ++outcome_.records;
    reached(record.ts);
    checker_.apply(std::move(record));
    return true;
  }
  bool batch_done() override { return !options_.after_batch || options_.after_batch(); }
  bool stream_ends(const StoredStream& stream) override {
    if (!stream.checked_to || !outcome_.first_ts) return true;
    // Past `until`, the store's time had passed it before the next stream began.
    if (past_until(*stream.checked_to)) return false;
    checker_.advance_to(*stream.checked_to);
    outcome_.last_ts = std::max(outcome_.last_ts, *stream.checked_to);
    return true;
  }

 private:
  [[nodiscard]] bool past_until(std::uint64_t ts) const { return options_.until && ts > *options_.until; }
  void reached(std::uint64_t ts) {
    if (!outcome_.first_ts) outcome_.first_ts = ts;
    outcome_.last_ts = ts;
  }

  HealthChecker& checker_;
  const StreamOptions& options_;
  StreamOutcome& outcome_;
};

}  // namespace

StreamOutcome check_db_source(const std::string& url, const std::string& source, HealthChecker& checker,
                              const StreamOptions& options) {
  StreamOutcome outcome;
  auto connection = Connection::open(url);
  if (!connection) {
    outcome.error = "cannot connect to the database: " + connection.error().message;
    return outcome;
  }
  const auto id = source_id(*connection, source, outcome);
  if (!id) return outcome;
  auto streams = stored_streams(*connection, *id);
  if (!streams) {
    outcome.error = "reading the database: " + streams.error().message;
    return outcome;
  }
  IntoChecker into(checker, options, outcome);
  if (auto walked = walk_stored_streams(*connection, *streams, into); !walked)
    outcome.error = "reading the database: " + walked.error().message;
  return outcome;
}

}  // namespace vellumor
