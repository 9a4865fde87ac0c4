#include "db_source.hpp"

#include <utility>

#include "pg.hpp"
#include "sql_time.hpp"
#include "stored_record.hpp"

namespace vellumor {
namespace {

// Records fetched a query: a fleet's graph restates topics of hundreds of
// endpoints, so a batch is kept to a few megabytes.
constexpr int kBatch = 500;

class SourceReader {
 public:
  SourceReader(Connection& connection, HealthChecker& checker, const StreamOptions& options,
               StreamOutcome& outcome)
      : connection_(connection), checker_(checker), options_(options), outcome_(outcome) {}

  // The source's id; the outcome's error when it cannot be had.
  std::optional<std::string> source_id(const std::string& source) {
    auto schema = connection_.query("SELECT to_regclass('vellumor.source') IS NOT NULL");
    if (!schema) return failed(schema.error());
    if (schema->empty() || (*schema)[0][0] != "t") {
      outcome_.error =
          "the database holds no vellumor history (vellumor-store makes it when it first stores)";
      return std::nullopt;
    }
    auto rows = connection_.query("SELECT id FROM vellumor.source WHERE name = $1", {source});
    if (!rows) return failed(rows.error());
    if (rows->empty() || !(*rows)[0][0]) {
      outcome_.error = "the database holds no source named " + source;
      return std::nullopt;
    }
    return *(*rows)[0][0];
  }

  // Every stream of the source, in the order they arrived, until reading stops.
  void read_streams(const std::string& source_id) {
    auto streams =
        connection_.query("SELECT id FROM vellumor.stream WHERE source_id = $1 ORDER BY id", {source_id});
    if (!streams) {
      failed(streams.error());
      return;
    }
    bool first = true;
    for (const Row& stream : *streams) {
      if (!first) checker_.start_stream();
      first = false;
      if (!read_stream(stream[0].value_or(""))) return;
    }
  }

 private:
  // One stream's records in the order they were written, a batch at a time;
  // false once reading stops (an error, a record past `until`, or the caller).
  bool read_stream(const std::string& stream) {
    std::string after = "0";
    for (;;) {
      auto rows = connection_.query(
          "SELECT seq, kind, name, namespace, properties::text, " + ms_from_timestamptz("ts") +
              " FROM vellumor.record WHERE stream_id = $1 AND seq > $2 ORDER BY seq LIMIT " +
              std::to_string(kBatch),
          {stream, after});
      if (!rows) {
        failed(rows.error());
        return false;
      }
      if (after == "0" && !rows->empty()) {
        const auto first = integer_at((*rows)[0], 0);
        if (first && *first > 1 && !begin_at_cut(stream, *first - 1)) return false;
      }
      for (const Row& row : *rows) {
        const auto ts = integer_at(row, 5);
        if (!ts || *ts < 0) {
          outcome_.error = "a stored record without a moment";
          return false;
        }
        auto record = stored_record(row, 1, static_cast<std::uint64_t>(*ts));
        if (!record) {
          outcome_.error = "record " + std::to_string(outcome_.records + 1) + ": " + record.error();
          return false;
        }
        if (options_.until && record->ts > *options_.until) return false;
        ++outcome_.records;
        if (!outcome_.first_ts) outcome_.first_ts = record->ts;
        outcome_.last_ts = record->ts;
        checker_.apply(std::move(*record));
        after = row[0].value_or("");
      }
      if (options_.after_batch && !options_.after_batch()) return false;
      if (rows->size() < static_cast<std::size_t>(kBatch)) return true;
    }
  }

  // The stream's records up to `seq` went with their months (vellumor.drop_before): it begins with
  // the graph they made, kept by the cut as a keyframe, at the moment of its last record. False
  // once reading stops.
  bool begin_at_cut(const std::string& stream, std::int64_t seq) {
    auto moment = connection_.query(
        "SELECT " + ms_from_timestamptz("ts") + " FROM vellumor.keyframe WHERE stream_id = $1 AND seq = $2",
        {stream, std::to_string(seq)});
    if (!moment) {
      failed(moment.error());
      return false;
    }
    if (moment->empty()) return true;  // no keyframe there: the records alone, as stored
    const auto ts = integer_at((*moment)[0], 0);
    if (!ts || *ts < 0) return true;
    if (options_.until && static_cast<std::uint64_t>(*ts) > *options_.until) return false;
    // Columns as the records' query has them, seq first.
    auto entries = connection_.query(
        "SELECT NULL, kind, name, namespace, properties::text FROM vellumor.state_at($1, $2)",
        {stream, std::to_string(seq)});
    if (!entries) {
      failed(entries.error());
      return false;
    }
    for (const Row& row : *entries) {
      auto record = stored_record(row, 1, static_cast<std::uint64_t>(*ts));
      if (!record) {
        outcome_.error = "the graph kept where old records were dropped: " + record.error();
        return false;
      }
      checker_.apply(std::move(*record));
    }
    if (!outcome_.first_ts) outcome_.first_ts = static_cast<std::uint64_t>(*ts);
    outcome_.last_ts = static_cast<std::uint64_t>(*ts);
    return true;
  }

  std::nullopt_t failed(const DbError& error) {
    outcome_.error = "reading the database: " + error.message;
    return std::nullopt;
  }

  Connection& connection_;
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
  SourceReader reader(*connection, checker, options, outcome);
  if (auto id = reader.source_id(source)) reader.read_streams(*id);
  return outcome;
}

}  // namespace vellumor
