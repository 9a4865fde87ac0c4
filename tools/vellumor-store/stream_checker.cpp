#include "stream_checker.hpp"

#include <charconv>

#include "encode/json.hpp"

namespace vellumor {

const std::string_view kUpsertProblems =
    "INSERT INTO vellumor.problem (source_id, code, severity, subject, detail, began, ended) "
    "SELECT $1::integer, p.code, p.severity, p.subject, p.detail, "
    "timestamptz 'epoch' + p.began * interval '1 millisecond', "
    "timestamptz 'epoch' + p.ended * interval '1 millisecond' "
    "FROM jsonb_to_recordset($2::jsonb) "
    "AS p(code text, severity text, subject text, detail jsonb, began bigint, ended bigint) "
    "ON CONFLICT (source_id, code, subject, began) "
    "DO UPDATE SET ended = coalesce(EXCLUDED.ended, vellumor.problem.ended)";

namespace {

// How long a followed stream must be quiet before its time moves on, and how
// far behind the clock it stays: the agent writes a cycle's records at once,
// and a record of the next cycle must not find its moment already passed.
constexpr std::chrono::milliseconds kQuiet{1000};

std::optional<std::uint64_t> number_at(const Row& row, std::size_t column) {
  if (!row[column]) return std::nullopt;
  std::uint64_t value = 0;
  std::from_chars(row[column]->data(), row[column]->data() + row[column]->size(), value);
  return value;
}

}  // namespace

Status<DbError> StreamChecker::open(Connection& c, std::int32_t stream_id, std::uint64_t stored) {
  auto rows = c.query(
      "SELECT source_id, (extract(epoch FROM checked_to) * 1000)::bigint FROM vellumor.stream WHERE id = $1",
      {std::to_string(stream_id)});
  if (!rows) return Unexpected{rows.error()};
  if (rows->empty()) return Unexpected{DbError{"the stream's row is gone from vellumor.stream", "", false}};
  const auto source_id = static_cast<std::int32_t>(number_at((*rows)[0], 0).value_or(0));
  auto earlier = stored_streams(c, source_id, stream_id);
  if (!earlier) return Unexpected{earlier.error()};
  // After a rotation the checks stand where the stream before ended.
  const bool followed_last = checker_ && source_id == source_id_ && !earlier->empty() &&
                             earlier->back().id == stream_id_ && earlier->back().records == seq_;
  if (!followed_last) {
    checker_.emplace(settings_);
    for (std::size_t i = 0; i < earlier->size(); ++i) {
      if (auto replayed = replay(c, (*earlier)[i], i > 0, false); !replayed) return replayed;
    }
  }
  if (!earlier->empty()) checker_->start_stream();
  (void)checker_->take_events();
  source_id_ = source_id;
  stream_id_ = stream_id;
  seq_ = 0;
  stored_ = stored;
  stored_checked_to_ = number_at((*rows)[0], 1);
  checked_to_.reset();
  rows_.clear();
  row_of_.clear();
  return {};
}

Status<DbError> StreamChecker::replay(Connection& c, const StoredStream& stream, bool later, bool keep) {
  if (later) checker_->start_stream();
  auto replayed = for_each_stored_record(c, stream, [&](EventRecord&& record) {
    last_record_ts_ = record.ts;
    checker_->apply(std::move(record));
    if (keep) {
      keep_events();
    } else {
      (void)checker_->take_events();
    }
  });
  if (!replayed) return replayed;
  // A stream stored before its problems were kept ended where its last record is.
  const auto checked_to = keep ? (stream.checked_to ? stream.checked_to : stream.last_ts) : stream.checked_to;
  if (checked_to) checker_->advance_to(*checked_to);
  if (keep) {
    keep_events();
  } else {
    (void)checker_->take_events();
  }
  return {};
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
  for (std::size_t i = 0; i < streams->size(); ++i) {
    const StoredStream& stream = (*streams)[i];
    if (auto replayed = filling.replay(c, stream, i > 0, true); !replayed) return replayed;
    // A store that goes on with the stream replays it to the same place.
    auto marked = c.query(
        "UPDATE vellumor.stream SET checked_to = timestamptz 'epoch' + $2::bigint * interval '1 millisecond' "
        "WHERE id = $1",
        {std::to_string(stream.id), std::to_string(filling.checker_->now())});
    if (!marked) return Unexpected{marked.error()};
  }
  if (filling.has_rows()) {
    auto written = c.query(std::string(kUpsertProblems), {std::to_string(source_id), filling.rows_json()});
    if (!written) return Unexpected{written.error()};
  }
  return {};
}

}  // namespace vellumor
