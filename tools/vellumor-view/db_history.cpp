#include "db_history.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "json_text.hpp"
#include "replay/cycle_search.hpp"
#include "replay/json_record.hpp"

namespace vellumor {
namespace {

std::int64_t number(const std::optional<std::string>& text) {
  std::int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

std::string failed(const DbError& error) { return "the database: " + error.message; }

// A stored row (kind, name, namespace, properties as JSON text) as the
// agent's JSON line of that record, read back by the replay's parser: the
// properties are jsonb, whose text orders keys its own way.
Result<EventRecord, std::string> record_of(const Row& row, std::uint64_t ts) {
  static constexpr std::array<std::string_view, 7> kTypes = {
      "ping",          "node_added",    "node_removed",   "topic_added",
      "topic_removed", "service_added", "service_removed"};
  const auto kind = static_cast<std::size_t>(number(row[0]));
  if (kind >= kTypes.size()) return Unexpected{"a stored record of unknown kind " + std::to_string(kind)};
  std::string line = "{\"ts\":" + std::to_string(ts) + ",\"type\":\"";
  line += kTypes[kind];
  line += "\",\"name\":";
  json_string(row[1].value_or(""), line);
  line += ",\"namespace\":";
  json_string(row[2].value_or(""), line);
  if (row[3]) {
    line += ",\"properties\":";
    line += *row[3];
  }
  line += '}';
  auto record = parse_json_record(line);
  if (!record) return Unexpected{"a stored record that does not read back: " + record.error().message};
  return std::move(*record);
}

// A moment in milliseconds (the parameter `param`) in SQL: exact, and lets the
// planner search only the partitions that hold it.
std::string moment_sql(std::string_view param) {
  return "timestamptz 'epoch' + " + std::string(param) + "::bigint * interval '1 millisecond'";
}

}  // namespace

HistoryCycle DbHistory::cycle(std::size_t index) const {
  const StoredCycle& cycle = cycles_[index];
  return HistoryCycle{cycle.ts, static_cast<std::uint64_t>(cycle.last_seq - cycle.first_seq + 1),
                      index > 0 && cycles_[index - 1].stream != cycle.stream};
}

Status<std::string> DbHistory::refresh() {
  auto done = pool_.run([this](Connection& connection) -> Result<bool, DbError> {
    auto rows = connection.query(
        "SELECT id, records, dropped FROM vellumor.stream WHERE source_id = $1 ORDER BY id", {source_id_});
    if (!rows) return Unexpected{rows.error()};
    if (old_records_dropped(*rows)) forget_all();
    for (const Row& row : *rows) {
      const std::string id = row[0].value_or("");
      std::size_t index = 0;
      while (index < streams_.size() && streams_[index].id != id) ++index;
      // Stream ids grow as streams arrive: a new one comes after every known one.
      if (index == streams_.size()) streams_.push_back(Stream{id, 0, number(row[2])});
      const std::int64_t stored = number(row[1]);
      if (stored <= streams_[index].indexed) continue;
      if (auto indexed = index_stream(connection, index, stored); !indexed)
        return Unexpected{indexed.error()};
    }
    return true;
  });
  if (!done) return Unexpected{failed(done.error())};
  return {};
}

bool DbHistory::old_records_dropped(const Rows& streams) const {
  std::size_t known = 0;
  for (const Row& row : streams) {
    if (known < streams_.size() && streams_[known].id == row[0].value_or("")) {
      if (streams_[known].dropped != number(row[2])) return true;
      ++known;
    }
  }
  return known != streams_.size();
}

void DbHistory::forget_all() {
  streams_.clear();
  cycles_.clear();
  records_ = 0;
  ts_ordered_ = true;
  ++generation_;
}

Status<DbError> DbHistory::index_stream(Connection& connection, std::size_t index, std::int64_t upto) {
  Stream& stream = streams_[index];
  // Where each cycle starts: a record whose ts differs from the one before it.
  auto starts = connection.query(
      "SELECT r.seq, (extract(epoch FROM r.ts) * 1000)::bigint FROM ("
      "  SELECT seq, ts, lag(ts) OVER (ORDER BY seq) AS previous FROM vellumor.record"
      "  WHERE stream_id = $1 AND seq > $2 AND seq <= $3) r "
      "WHERE r.previous IS DISTINCT FROM r.ts ORDER BY r.seq",
      {stream.id, std::to_string(stream.indexed), std::to_string(upto)});
  if (!starts) return Unexpected{starts.error()};
  // This stream's cycles end at `at`; a later stream's come after.
  std::size_t at = cycles_.size();
  while (at > 0 && cycles_[at - 1].stream > static_cast<int>(index)) --at;
  const bool inserted = at != cycles_.size();
  // The cycle this stream ended with so far; its ts may go on in the new records.
  StoredCycle* last =
      at > 0 && cycles_[at - 1].stream == static_cast<int>(index) ? &cycles_[at - 1] : nullptr;
  std::vector<StoredCycle> added;
  for (const Row& row : *starts) {
    const std::int64_t seq = number(row[0]);
    const auto ts = static_cast<std::uint64_t>(number(row[1]));
    if (added.empty() && last != nullptr && seq == stream.indexed + 1 && last->ts == ts) continue;
    added.push_back(StoredCycle{ts, static_cast<int>(index), seq, seq});
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    added[i].last_seq = i + 1 < added.size() ? added[i + 1].first_seq - 1 : upto;
  }
  if (last != nullptr) last->last_seq = added.empty() ? upto : added.front().first_seq - 1;
  records_ += static_cast<std::uint64_t>(upto - stream.indexed);
  stream.indexed = upto;
  for (const StoredCycle& cycle : added) {
    if (at > 0 && cycles_[at - 1].ts > cycle.ts) ts_ordered_ = false;
    cycles_.insert(cycles_.begin() + static_cast<std::ptrdiff_t>(at), cycle);
    ++at;
  }
  if (inserted) {
    ++generation_;
    for (std::size_t i = at; i < cycles_.size(); ++i) {
      if (cycles_[i].ts < cycles_[i - 1].ts) ts_ordered_ = false;
    }
  }
  return {};
}

std::optional<std::size_t> DbHistory::last_cycle_at_or_before(std::uint64_t ms) const {
  return vellumor::last_cycle_at_or_before(cycles_, ms, ts_ordered_);
}

Result<GraphState, std::string> DbHistory::state_after(std::size_t cycle) {
  const StoredCycle& shown = cycles_[cycle];
  return state_after_seq(streams_[static_cast<std::size_t>(shown.stream)].id, shown.last_seq, shown.ts);
}

Result<GraphState, std::string> DbHistory::state_before_run(std::size_t cycle) {
  const StoredCycle& first = cycles_[cycle];
  // Records before it were dropped with their month: a keyframe holds the graph they made.
  if (first.first_seq <= 1) return GraphState{};
  return state_after_seq(streams_[static_cast<std::size_t>(first.stream)].id, first.first_seq - 1, first.ts);
}

Result<GraphState, std::string> DbHistory::state_after_seq(const std::string& stream, std::int64_t seq,
                                                           std::uint64_t ts) {
  return properties_ != nullptr ? state_by_ids(stream, seq) : state_whole(stream, seq, ts);
}

Result<GraphState, std::string> DbHistory::state_whole(const std::string& stream, std::int64_t seq,
                                                       std::uint64_t ts) {
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query("SELECT kind, name, namespace, properties::text FROM vellumor.state_at($1, $2)",
                            {stream, std::to_string(seq)});
  });
  if (!rows) return Unexpected{failed(rows.error())};
  GraphState state;
  for (const Row& row : *rows) {
    auto record = record_of(row, ts);
    if (!record) return Unexpected{record.error()};
    state.apply(std::move(*record));
  }
  return state;
}

Result<GraphState, std::string> DbHistory::state_by_ids(const std::string& stream, std::int64_t seq) {
  auto lock = properties_->lock();
  std::string parse_error;
  auto rows = pool_.run([&](Connection& connection) -> Result<Rows, DbError> {
    auto entries =
        connection.query("SELECT kind, name, namespace, properties_id::text FROM vellumor.state_ids($1, $2)",
                         {stream, std::to_string(seq)});
    if (!entries) return entries;
    // The values this graph holds that no graph before it held, in one query.
    std::string unknown;
    for (const Row& row : *entries) {
      if (properties_->find(static_cast<int>(number(row[0])), row[3].value_or("")) != nullptr) continue;
      unknown += unknown.empty() ? "{" : ",";
      unknown += row[3].value_or("");
    }
    if (unknown.empty()) return entries;
    auto values = connection.query(
        "SELECT id::text, value::text FROM vellumor.properties WHERE id = ANY($1::uuid[])", {unknown + "}"});
    if (!values) return Unexpected{values.error()};
    std::unordered_map<std::string, std::string> by_id;
    for (Row& value : *values) by_id.emplace(value[0].value_or(""), std::move(value[1]).value_or(""));
    for (const Row& row : *entries) {
      const int kind = static_cast<int>(number(row[0]));
      const std::string& id = row[3].value_or("");
      if (properties_->find(kind, id) != nullptr) continue;
      auto added = properties_->add(kind, id, by_id[id]);
      if (!added && parse_error.empty()) parse_error = added.error();
    }
    return entries;
  });
  if (!rows) return Unexpected{failed(rows.error())};
  if (!parse_error.empty()) return Unexpected{parse_error};
  GraphState state;
  for (const Row& row : *rows) {
    const int kind = static_cast<int>(number(row[0]));
    const SharedProperties* value = properties_->find(kind, row[3].value_or(""));
    if (value == nullptr)
      return Unexpected{std::string("stored properties missing from vellumor.properties")};
    std::string name = row[1].value_or("");
    if (kind == 1) {
      state.nodes.emplace(NodeKey{std::move(name), row[2].value_or("")}, std::get<0>(*value));
    } else if (kind == 3) {
      state.topics.emplace(std::move(name), std::get<1>(*value));
    } else {
      state.services.emplace(std::move(name), std::get<2>(*value));
    }
  }
  return state;
}

Status<std::string> DbHistory::for_each_record(std::size_t first, std::size_t end,
                                               const std::function<void(EventRecord&&)>& visit) {
  const StoredCycle& from = cycles_[first];
  const StoredCycle& to = cycles_[end - 1];
  if (from.stream != to.stream) return Unexpected{std::string("records asked for across two runs")};
  // Their moments bound the search to the partitions that hold them.
  std::uint64_t earliest = from.ts;
  std::uint64_t latest = from.ts;
  for (std::size_t i = first; i < end; ++i) {
    earliest = std::min(earliest, cycles_[i].ts);
    latest = std::max(latest, cycles_[i].ts);
  }
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query(
        "SELECT kind, name, namespace, properties::text, (extract(epoch FROM ts) * 1000)::bigint "
        "FROM vellumor.record WHERE stream_id = $1 AND seq BETWEEN $2 AND $3 AND ts BETWEEN " +
            moment_sql("$4") + " AND " + moment_sql("$5") + " ORDER BY seq",
        {streams_[static_cast<std::size_t>(from.stream)].id, std::to_string(from.first_seq),
         std::to_string(to.last_seq), std::to_string(earliest), std::to_string(latest)});
  });
  if (!rows) return Unexpected{failed(rows.error())};
  for (const Row& row : *rows) {
    auto record = record_of(row, static_cast<std::uint64_t>(number(row[4])));
    if (!record) return Unexpected{record.error()};
    visit(std::move(*record));
  }
  return {};
}

void DbHistory::status_members(std::string& out) const {
  out += ",\"live\":true,\"ended\":false,\"db\":true,\"source\":";
  json_string(source_, out);
  out += ",\"error\":null,\"warning\":null";
}

}  // namespace vellumor
