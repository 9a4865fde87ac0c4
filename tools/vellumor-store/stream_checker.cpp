#include "stream_checker.hpp"

#include "encode/json.hpp"
#include "sql_time.hpp"

namespace vellumor {

const std::string& upsert_problems_sql() {
  static const std::string sql =
      "INSERT INTO vellumor.problem (source_id, code, severity, subject, detail, began, ended) "
      "SELECT $1::integer, p.code, p.severity, p.subject, p.detail, " +
      timestamptz_from_ms("p.began") + ", " + timestamptz_from_ms("p.ended") +
      " FROM jsonb_to_recordset($2::jsonb) "
      "AS p(code text, severity text, subject text, detail jsonb, began bigint, ended bigint) "
      "ON CONFLICT (source_id, code, subject, began) "
      "DO UPDATE SET ended = coalesce(EXCLUDED.ended, vellumor.problem.ended)";
  return sql;
}

namespace {

// How long a followed stream must be quiet before its time moves on, and how
// far behind the clock it stays: the agent writes a cycle's records at once,
// and a record of the next cycle must not find its moment already passed.
constexpr std::chrono::milliseconds kQuiet{1000};

}  // namespace

// Stored streams through the checks: each after the one before as the agent's
// restart, each brought to where the store that stored it left the checks.
class StreamChecker::Replay final : public StoredWalkVisitor {
 public:
  // `keep`: what the checks find becomes rows to write (a source whose problems
  // were never written), and each stream is marked as checked to where they reached.
  Replay(StreamChecker& checker, Connection& c, bool keep) : checker_(checker), c_(c), keep_(keep) {}

  bool stream_begins(const StoredStream& /*stream*/, bool first) override {
    if (!first) checker_.checker_->start_stream();
    return true;
  }
  bool record(EventRecord&& record) override {
    checker_.last_record_ts_ = record.ts;
    checker_.checker_->apply(std::move(record));
    checker_.settle(keep_);
    return true;
  }
  bool stream_ends(const StoredStream& stream) override {
    // A stream stored before its problems were kept ended where its last record is.
    const auto checked_to = keep_ && !stream.checked_to ? stream.last_ts : stream.checked_to;
    if (checked_to) checker_.checker_->advance_to(*checked_to);
    checker_.settle(keep_);
    if (!keep_) return true;
    // A store that goes on with the stream replays it to the same place.
    auto marked =
        c_.query("UPDATE vellumor.stream SET checked_to = " + timestamptz_from_ms("$2") + " WHERE id = $1",
                 {std::to_string(stream.id), std::to_string(checker_.checker_->now())});
    if (!marked) error = marked.error();
    return marked.has_value();
  }

  std::optional<DbError> error;

 private:
  StreamChecker& checker_;
  Connection& c_;
  bool keep_;
};

Status<DbError> StreamChecker::open(Connection& c, std::int32_t stream_id, std::uint64_t stored) {
  auto rows = c.query(
      "SELECT source_id, " + ms_from_timestamptz("checked_to") + " FROM vellumor.stream WHERE id = $1",
      {std::to_string(stream_id)});
  if (!rows) return Unexpected{rows.error()};
  if (rows->empty()) return Unexpected{DbError{"the stream's row is gone from vellumor.stream", "", false}};
  auto source_id = integer_at((*rows)[0], 0);
  if (!source_id) return Unexpected{source_id.error()};
  std::optional<std::uint64_t> stored_checked_to;
  if ((*rows)[0][1]) {
    auto checked_to = integer_at((*rows)[0], 1);
    if (!checked_to) return Unexpected{checked_to.error()};
    stored_checked_to = static_cast<std::uint64_t>(*checked_to);
  }
  auto earlier = stored_streams(c, static_cast<std::int32_t>(*source_id), stream_id);
  if (!earlier) return Unexpected{earlier.error()};
  // After a rotation the checks stand where the stream before ended.
  const bool followed_last = checker_ && *source_id == source_id_ && !earlier->empty() &&
                             earlier->back().id == stream_id_ && earlier->back().records == seq_;
  if (!followed_last) {
    checker_.emplace(settings_);
    Replay replay(*this, c, false);
    if (auto replayed = walk_stored_streams(c, *earlier, replay); !replayed)
      return Unexpected{replayed.error()};
  }
  if (!earlier->empty()) checker_->start_stream();
  (void)checker_->take_events();
  source_id_ = static_cast<std::int32_t>(*source_id);
  stream_id_ = stream_id;
  seq_ = 0;
  stored_ = stored;
  stored_checked_to_ = stored_checked_to;
  checked_to_.reset();
  rows_.clear();
  row_of_.clear();
  return {};
}

void StreamChecker::settle(bool keep) {
  if (keep) {
    keep_events();
  } else {
    (void)checker_->take_events();
  }
}

void StreamChecker::apply(EventRecord&& record) {
  ++seq_;
  last_record_ts_ = record.ts;
  checker_->apply(std::move(record));
  if (seq_ <= stored_) {
    // Stored, with what it made begin or end; the checks reach where the store that stored it left them.
    if (seq_ == stored_ && stored_checked_to_) checker_->advance_to(*stored_checked_to_);
    (void)checker_->take_events();
    return;
  }
  checked_to_.reset();
  keep_events();
}

void StreamChecker::advance_to(std::uint64_t ts) {
  if (seq_ == 0 || seq_ < stored_) return;
  checker_->advance_to(ts);
  checked_to_ = checker_->now();
  keep_events();
}

void StreamChecker::finish() { advance_to(last_record_ts_); }

void StreamChecker::quiet_for(std::chrono::milliseconds quiet) {
  if (quiet < kQuiet) return;
  advance_to(last_record_ts_ + static_cast<std::uint64_t>((quiet - kQuiet).count()));
}

void StreamChecker::keep_events() {
  for (ProblemEvent& event : checker_->take_events()) {
    const Problem& problem = event.problem;
    std::string key(spelling(problem.code));
    key += '\t';
    key += problem.subject;
    key += '\t';
    key += std::to_string(problem.began);
    auto [it, fresh] = row_of_.try_emplace(std::move(key), rows_.size());
    if (fresh) {
      rows_.push_back({std::move(event.problem), event.ended});
    } else if (event.ended) {
      rows_[it->second].ended = event.ended;
    }
  }
}

std::string StreamChecker::rows_json() const {
  std::string json = "[";
  for (const Row& row : rows_) {
    if (json.size() > 1) json += ',';
    json += "{\"code\":\"";
    json += spelling(row.problem.code);
    json += "\",\"severity\":\"";
    json += spelling(row.problem.severity);
    json += "\",\"subject\":";
    encode_json_string(row.problem.subject, json);
    json += ",\"detail\":";
    json += row.problem.detail;
    json += ",\"began\":" + std::to_string(row.problem.began);
    json += ",\"ended\":" + (row.ended ? std::to_string(*row.ended) : std::string("null"));
    json += '}';
  }
  json += ']';
  return json;
}

void StreamChecker::committed() {
  rows_.clear();
  row_of_.clear();
}

Status<DbError> StreamChecker::fill(Connection& c, std::int32_t source_id, const HealthSettings& settings) {
  StreamChecker filling(settings);
  filling.checker_.emplace(settings);
  auto streams = stored_streams(c, source_id);
  if (!streams) return Unexpected{streams.error()};
  Replay replay(filling, c, true);
  auto replayed = walk_stored_streams(c, *streams, replay);
  if (!replayed) return Unexpected{replayed.error()};
  if (replay.error) return Unexpected{*replay.error};
  if (filling.has_rows()) {
    auto written = c.query(upsert_problems_sql(), {std::to_string(source_id), filling.rows_json()});
    if (!written) return Unexpected{written.error()};
  }
  return {};
}

}  // namespace vellumor
