/*
 * Keeps an index of cycles, runs of neighbouring records with one ts, and answers from the
 * database what a cycle points at. refresh compares the stored streams with the known ones, has
 * read_starts find where new cycles begin and index_stream add them. The other queries turn a
 * cycle's number into a stream id and a range of seq. The database is read without the readers'
 * lock, which refresh takes only for each change of the index. A cycle's number may mean another
 * cycle once generation_ has moved.
 */
#include "db_history.hpp"

#include <algorithm>
#include <unordered_map>

#include "json_text.hpp"
#include "replay/cycle_search.hpp"
#include "sql_time.hpp"
#include "stored_kind.hpp"
#include "stored_record.hpp"

namespace vellumor {
namespace {

std::string failed(const DbError& error) { return "the database: " + error.message; }

}  // namespace

// The index is not checked: it must be below cycle_count().
HistoryCycle DbHistory::cycle(std::size_t index) const {
  const StoredCycle& cycle = cycles_[index];
  // Both ends count, so seq 5 to 7 are 3 records. The last value is true where a later stream
  // begins, and false for the very first cycle.
  return HistoryCycle{cycle.ts, static_cast<std::uint64_t>(cycle.last_seq - cycle.first_seq + 1),
                      index > 0 && cycles_[index - 1].stream != cycle.stream};
}

Status<std::string> DbHistory::refresh(const std::function<std::unique_lock<std::mutex>()>& lock_readers) {
  // Held through the queries as well, so that two calls cannot read the same new records and index
  // them twice.
  std::lock_guard refreshing(refreshing_);
  // The pool may run this a second time after a broken connection. What the first pass indexed
  // stays, and the test on `indexed` below skips it, so the second pass goes on from there.
  auto done = pool_.run([&](Connection& connection) -> Result<bool, DbError> {
    auto rows = connection.query(
        "SELECT id, records, dropped FROM vellumor.stream WHERE source_id = $1 ORDER BY id", {source_id_});
    if (!rows) return Unexpected{rows.error()};
    std::vector<StreamRow> streams;
    for (const Row& row : *rows) {
      auto records = integer_at(row, 1);
      if (!records) return Unexpected{records.error()};
      auto dropped = integer_at(row, 2);
      if (!dropped) return Unexpected{dropped.error()};
      streams.push_back(StreamRow{row[0].value_or(""), *records, *dropped});
    }
    // This has to come before the loop: with streams_ empty, every stream counts as new there and
    // is read again from its start.
    if (old_records_dropped(streams)) {
      auto lock = lock_readers();
      forget_all();
    }
    for (const StreamRow& row : streams) {
      std::size_t index = 0;
      while (index < streams_.size() && streams_[index].id != row.id) ++index;
      if (index == streams_.size()) {
        // Stream ids grow as streams arrive: a new one comes after every known one.
        auto lock = lock_readers();
        streams_.push_back(Stream{row.id, 0, row.dropped});
      }
      if (row.records <= streams_[index].indexed) continue;
      // The slow part, done without the readers' lock. The reference to the stream stays good
      // meanwhile, because streams_ changes only under refreshing_, which is held here.
      auto starts = read_starts(connection, streams_[index], row.records);
      if (!starts) return Unexpected{starts.error()};
      auto lock = lock_readers();
      index_stream(index, row.records, *starts);
    }
    return true;
  });
  if (!done) return Unexpected{failed(done.error())};
  return {};
}

// Walks both lists once, which works because both are in the order of the query. With 4 and 7
// known, rows 4, 7, 9 match both and give false; rows 7, 9 never match 4, so none is counted and
// the answer is true. A known stream whose dropped count changed gives true at once.
bool DbHistory::old_records_dropped(const std::vector<StreamRow>& streams) const {
  std::size_t known = 0;
  for (const StreamRow& row : streams) {
    if (known < streams_.size() && streams_[known].id == row.id) {
      if (streams_[known].dropped != row.dropped) return true;
      ++known;
    }
  }
  return known != streams_.size();
}

// The caller holds the readers' lock. generation_ goes up rather than back to 0, so that whoever
// remembers the old number sees that the index changed.
void DbHistory::forget_all() {
  streams_.clear();
  cycles_.clear();
  records_ = 0;
  ts_ordered_ = true;
  ++generation_;
}

// With 10 indexed and records 11 to 14 at moments 5, 5, 6, 6, the starts are 11 and 13. The first
// record read has no previous one, and null is distinct from any moment, so it is reported even
// when it only continues the cycle indexed last; index_stream sorts that out.
Result<std::vector<DbHistory::CycleStart>, DbError> DbHistory::read_starts(Connection& connection,
                                                                           const Stream& stream,
                                                                           std::int64_t upto) {
  // Where each cycle starts: a record whose ts differs from the one before it.
  auto rows =
      connection.query("SELECT r.seq, " + ms_from_timestamptz("r.ts") +
                           " FROM ("
                           "  SELECT seq, ts, lag(ts) OVER (ORDER BY seq) AS previous FROM vellumor.record"
                           "  WHERE stream_id = $1 AND seq > $2 AND seq <= $3) r "
                           "WHERE r.previous IS DISTINCT FROM r.ts ORDER BY r.seq",
                       {stream.id, std::to_string(stream.indexed), std::to_string(upto)});
  if (!rows) return Unexpected{rows.error()};
  std::vector<CycleStart> starts;
  starts.reserve(rows->size());
  for (const Row& row : *rows) {
    auto seq = integer_at(row, 0);
    if (!seq) return Unexpected{seq.error()};
    auto ts = integer_at(row, 1);
    if (!ts) return Unexpected{ts.error()};
    starts.push_back(CycleStart{*seq, static_cast<std::uint64_t>(*ts)});
  }
  return starts;
}

// Say the stream's last cycle is seq 1 to 4 at moment 100, and the starts up to 8 are seq 5 at 100
// and seq 7 at 130. The first start continues the old cycle, which now ends at 6; the second
// becomes a new cycle from 7 to 8. The caller holds the readers' lock.
void DbHistory::index_stream(std::size_t index, std::int64_t upto, const std::vector<CycleStart>& starts) {
  Stream& stream = streams_[index];
  // This stream's cycles end at `at`; a later stream's come after.
  std::size_t at = cycles_.size();
  while (at > 0 && cycles_[at - 1].stream > static_cast<int>(index)) --at;
  // True when a later stream already has cycles, so that new ones go in before them.
  const bool inserted = at != cycles_.size();
  // The cycle this stream ended with so far; its ts may go on in the new records.
  StoredCycle* last =
      at > 0 && cycles_[at - 1].stream == static_cast<int>(index) ? &cycles_[at - 1] : nullptr;
  std::vector<StoredCycle> added;
  for (const CycleStart& start : starts) {
    // Only the very first new record can continue the old cycle, and only when it follows directly
    // and has the same ts.
    if (added.empty() && last != nullptr && start.seq == stream.indexed + 1 && last->ts == start.ts) continue;
    added.push_back(StoredCycle{start.ts, static_cast<int>(index), start.seq, start.seq});
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    // A cycle ends just before the next one starts; the last one ends with the records read.
    added[i].last_seq = i + 1 < added.size() ? added[i + 1].first_seq - 1 : upto;
  }
  // Must be done before the inserts below: `last` points into cycles_, and an insert may move its
  // elements.
  if (last != nullptr) last->last_seq = added.empty() ? upto : added.front().first_seq - 1;
  // Counts from the old value of `indexed`, so it comes before that is set.
  records_ += static_cast<std::uint64_t>(upto - stream.indexed);
  stream.indexed = upto;
  for (const StoredCycle& cycle : added) {
    // Equal moments still count as ordered. Once false, this stays so until forget_all.
    if (at > 0 && cycles_[at - 1].ts > cycle.ts) ts_ordered_ = false;
    cycles_.insert(cycles_.begin() + static_cast<std::ptrdiff_t>(at), cycle);
    ++at;
  }
  if (inserted) {
    // The cycles behind the inserted ones have new numbers. Cycles added at the end leave the
    // numbers in use as they were, so they need no new generation.
    ++generation_;
    for (std::size_t i = at; i < cycles_.size(); ++i) {
      if (cycles_[i].ts < cycles_[i - 1].ts) ts_ordered_ = false;
    }
  }
}

std::optional<std::size_t> DbHistory::last_cycle_at_or_before(std::uint64_t ms) const {
  return vellumor::last_cycle_at_or_before(cycles_, ms, ts_ordered_);
}

// Asks for the state at the cycle's last record, so all its changes are in it.
Result<GraphState, std::string> DbHistory::state_after(std::size_t cycle) {
  const StoredCycle& shown = cycles_[cycle];
  return state_after_seq(streams_[static_cast<std::size_t>(shown.stream)].id, shown.last_seq, shown.ts);
}

Result<GraphState, std::string> DbHistory::state_before_run(std::size_t cycle) {
  // A cycle that starts at seq 501 gets the graph after seq 500, in the same stream. Nothing comes
  // before seq 1, so the graph is empty there and no query is made.
  const StoredCycle& first = cycles_[cycle];
  // Records before it were dropped with their month: a keyframe holds the graph they made.
  if (first.first_seq <= 1) return GraphState{};
  return state_after_seq(streams_[static_cast<std::size_t>(first.stream)].id, first.first_seq - 1, first.ts);
}

Result<GraphState, std::string> DbHistory::state_after_seq(const std::string& stream, std::int64_t seq,
                                                           std::uint64_t ts) {
  // The moment goes only to the records state_whole builds; the way by ids makes none.
  return properties_by_id_ ? state_by_ids(stream, seq) : state_whole(stream, seq, ts);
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
    auto record = stored_record(row, 0, ts);
    if (!record) return Unexpected{record.error()};
    // Each entry of the state is applied as if it were an event at `ts`, which builds the graph
    // from an empty one.
    state.apply(std::move(*record));
  }
  return state;
}

Result<GraphState, std::string> DbHistory::state_by_ids(const std::string& stream, std::int64_t seq) {
  // Never while the graph is built: the values it looks up stay until it is done.
  properties_.trim();
  struct Entry {
    std::int16_t kind = 0;
    // Points into `rows`, which therefore has to stay as it is until the graph is built.
    const Row* row = nullptr;
  };
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query(
        "SELECT kind, name, namespace, properties_id::text FROM vellumor.state_ids($1, $2)",
        {stream, std::to_string(seq)});
  });
  if (!rows) return Unexpected{failed(rows.error())};
  std::vector<Entry> entries;
  entries.reserve(rows->size());
  // The values this graph holds that no graph before it held, in one query.
  std::string unknown;
  for (const Row& row : *rows) {
    auto kind = integer_at(row, 0);
    if (!kind) return Unexpected{failed(kind.error())};
    entries.push_back(Entry{static_cast<std::int16_t>(*kind), &row});
    if (properties_.find(entries.back().kind, row[3].value_or("")) != nullptr) continue;
    // Builds an array literal such as "{id1,id2", closed when the query is made. An id may be in
    // it twice, which does not change the rows ANY finds.
    unknown += unknown.empty() ? "{" : ",";
    unknown += row[3].value_or("");
  }
  if (!unknown.empty()) {
    auto values = pool_.run([&](Connection& connection) {
      return connection.query(
          "SELECT id::text, value::text FROM vellumor.properties WHERE id = ANY($1::uuid[])",
          {unknown + "}"});
    });
    if (!values) return Unexpected{failed(values.error())};
    std::unordered_map<std::string, std::string> by_id;
    for (Row& value : *values) by_id.emplace(value[0].value_or(""), std::move(value[1]).value_or(""));
    // Goes over the entries, not the fetched rows, because the cache is asked by kind and id: one
    // id under two kinds is added for each. The second test skips what an earlier entry has just
    // added.
    for (const Entry& entry : entries) {
      const std::string& id = entry.row->at(3).value_or("");
      if (properties_.find(entry.kind, id) != nullptr) continue;
      const auto found = by_id.find(id);
      if (found == by_id.end())
        return Unexpected{std::string("stored properties missing from vellumor.properties")};
      if (auto added = properties_.add(entry.kind, id, found->second); !added)
        return Unexpected{added.error()};
    }
  }
  GraphState state;
  for (const Entry& entry : entries) {
    const Row& row = *entry.row;
    const SharedProperties* value = properties_.find(entry.kind, row[3].value_or(""));
    if (value == nullptr)
      return Unexpected{std::string("stored properties missing from vellumor.properties")};
    std::string name = row[1].value_or("");
    // The number given to std::get has to follow the kind: 0 for a node, 1 for a topic, 2 for
    // whatever is left, taken as a service.
    if (entry.kind == kStoredNode) {
      state.nodes.emplace(NodeKey{std::move(name), row[2].value_or("")}, std::get<0>(*value));
    } else if (entry.kind == kStoredTopic) {
      state.topics.emplace(std::move(name), std::get<1>(*value));
    } else {
      state.services.emplace(std::move(name), std::get<2>(*value));
    }
  }
  return state;
}

// Covers the cycles from `first` up to but not including `end`, so `end` must be greater than
// `first`.
Status<std::string> DbHistory::for_each_record(std::size_t first, std::size_t end,
                                               const std::function<void(EventRecord&&)>& visit) {
  const StoredCycle& from = cycles_[first];
  const StoredCycle& to = cycles_[end - 1];
  // A range of seq has a meaning only within one stream.
  if (from.stream != to.stream) return Unexpected{std::string("records asked for across two runs")};
  // Their moments bound the search to the partitions that hold them.
  std::uint64_t earliest = from.ts;
  std::uint64_t latest = from.ts;
  // Moments may go back within a stream, so the ends alone will not do: cycles at 200, 150, 180
  // need 150 to 200, while the ends would give 200 to 180 and find nothing.
  for (std::size_t i = first; i < end; ++i) {
    earliest = std::min(earliest, cycles_[i].ts);
    latest = std::max(latest, cycles_[i].ts);
  }
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query(
        "SELECT kind, name, namespace, properties::text, " + ms_from_timestamptz("ts") +
            " FROM vellumor.record WHERE stream_id = $1 AND seq BETWEEN $2 AND $3 AND ts BETWEEN " +
            timestamptz_from_ms("$4") + " AND " + timestamptz_from_ms("$5") + " ORDER BY seq",
        {streams_[static_cast<std::size_t>(from.stream)].id, std::to_string(from.first_seq),
         std::to_string(to.last_seq), std::to_string(earliest), std::to_string(latest)});
  });
  if (!rows) return Unexpected{failed(rows.error())};
  // The rows are all here before the first visit, so a query tried again cannot show a record
  // twice. An unreadable row stops the loop, with the records before it already visited.
  for (const Row& row : *rows) {
    auto ts = integer_at(row, 4);
    if (!ts) return Unexpected{failed(ts.error())};
    auto record = stored_record(row, 0, static_cast<std::uint64_t>(*ts));
    if (!record) return Unexpected{record.error()};
    visit(std::move(*record));
  }
  return {};
}

void DbHistory::status_members(std::string& out) const {
  // Begins with a comma: the caller's object must already hold a member.
  out += ",\"live\":true,\"ended\":false,\"db\":true,\"source\":";
  json_string(source_, out);
  out += ",\"error\":null,\"warning\":null";
}

}  // namespace vellumor
