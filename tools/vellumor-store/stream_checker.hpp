#pragma once
// The graph's health checks over what the store ingests: each problem's
// beginning and end goes to vellumor.problem in the transaction of the records
// that made it. The checks' state must be the one at the stored position, so
// a store that starts again replays what is stored (the source's earlier
// streams from the database, this one from its file) and writes nothing for
// it; the rows are upserts by source, code, subject and beginning besides, so
// a problem written twice is still one row.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "health/health_checker.hpp"
#include "pg.hpp"
#include "stored_walk.hpp"

namespace vellumor {

class StreamChecker {
 public:
  explicit StreamChecker(HealthSettings settings) : settings_(std::move(settings)) {}

  // Brings the checks to the start of the stream `stream_id` (the first
  // `stored` of its records are in the database): the source's earlier
  // streams replayed, unless the checks have just followed the last of them.
  Status<DbError> open(Connection& c, std::int32_t stream_id, std::uint64_t stored);

  // The stream's next record. One not stored yet adds what it made begin or
  // end to the rows of the next transaction.
  void apply(EventRecord&& record);
  // Time has reached `ts` with the graph as it stands: the stream ended, or
  // it is quiet.
  void advance_to(std::uint64_t ts);
  // The stream ended (its file was read to the end, or rotated).
  void finish();
  // A followed stream has not grown for `quiet`: the graph stands as it is, so
  // its time goes on with the clock, a little behind.
  void quiet_for(std::chrono::milliseconds quiet);

  [[nodiscard]] std::int32_t source_id() const { return source_id_; }
  [[nodiscard]] bool has_rows() const { return !rows_.empty(); }
  // The rows as a JSON array for jsonb_to_recordset (see upsert_problems_sql).
  [[nodiscard]] std::string rows_json() const;
  // vellumor.stream.checked_to for the next transaction.
  [[nodiscard]] std::optional<std::uint64_t> checked_to() const { return checked_to_; }
  // The rows are in the database.
  void committed();

  // Every stored stream of `source_id` through the checks, the problems they
  // find written (a source stored before the problems were kept); within the
  // caller's transaction.
  static Status<DbError> fill(Connection& c, std::int32_t source_id, const HealthSettings& settings);

 private:
  struct Row {
    Problem problem;
    std::optional<std::uint64_t> ended;
  };
  class Replay;
  // What the checks found since the last call: kept as rows to write, or let go.
  void settle(bool keep);
  void keep_events();

  HealthSettings settings_;
  std::optional<HealthChecker> checker_;
  std::int32_t source_id_ = 0;
  // The stream the checks follow, and how far.
  std::int32_t stream_id_ = 0;
  std::uint64_t seq_ = 0;
  std::uint64_t stored_ = 0;
  std::uint64_t last_record_ts_ = 0;
  std::optional<std::uint64_t> stored_checked_to_;
  std::optional<std::uint64_t> checked_to_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> row_of_;  // by code, subject and beginning
};

// Problems as jsonb_to_recordset($2) gives them, upserted for the source $1.
const std::string& upsert_problems_sql();

}  // namespace vellumor
