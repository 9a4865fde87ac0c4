/*
 * Lists a source's streams and reads each one back in batches, handing every record to a visitor.
 * walk_stored_streams makes one StreamWalk per stream; its run pages by sequence number and,
 * before the first batch, calls begin_at_cut if the stream's first records are gone. Three
 * outcomes travel up unchanged through all of them: an error, false when the visitor stopped, true
 * to go on. The visitor is therefore never called again once it has returned false.
 */
#include "stored_walk.hpp"

#include <string>
#include <utility>

#include "sql_time.hpp"
#include "stored_record.hpp"

namespace vellumor {
namespace {

// Records fetched a query: a fleet's graph restates topics of hundreds of
// endpoints, so a batch is kept to a few megabytes.
constexpr std::size_t kBatch = 500;

// Not transient, and without an sqlstate: the stored data itself is at fault, so a new connection
// would read the same.
DbError unreadable(std::string what) { return DbError{std::move(what), "", false}; }

// The column's milliseconds, or nothing for NULL.
Result<std::optional<std::uint64_t>, DbError> optional_ms(const Row& row, std::size_t column) {
  // A column the row does not have counts as NULL here, whereas integer_at makes it an error.
  if (column >= row.size() || !row[column]) return std::optional<std::uint64_t>{};
  auto ms = integer_at(row, column);
  if (!ms) return Unexpected{ms.error()};
  if (*ms < 0) return Unexpected{unreadable("a moment before 1970")};
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(*ms)};
}

// The sign is checked before the cast, since -1 would otherwise turn into a huge unsigned count.
Result<std::uint64_t, DbError> count_at(const Row& row, std::size_t column) {
  auto count = integer_at(row, column);
  if (!count) return Unexpected{count.error()};
  if (*count < 0) return Unexpected{unreadable("a negative count")};
  return static_cast<std::uint64_t>(*count);
}

// Walks a single stream once. It keeps references to the connection, the stream and the visitor,
// which must outlive it.
class StreamWalk {
 public:
  StreamWalk(Connection& c, const StoredStream& stream, StoredWalkVisitor& visitor)
      : c_(c), stream_(stream), id_(std::to_string(stream.id)), visitor_(visitor) {}

  // True when the stream was walked to its end.
  Result<bool, DbError> run() {
    // `after` is the last sequence number met, and each query asks for those above it. 1200 kept
    // records come as 500, 500 and 200, and the short batch ends the loop; 1000 end it by the
    // loop's condition, with no empty query.
    std::uint64_t after = 0;
    for (bool first = true; after < stream_.records; first = false) {
      auto rows =
          c_.query("SELECT seq, kind, name, namespace, properties::text, " + ms_from_timestamptz("ts") +
                       " FROM vellumor.record WHERE stream_id = $1 AND seq > $2 AND seq <= $3 "
                       "ORDER BY seq LIMIT " +
                       std::to_string(kBatch),
                   {id_, std::to_string(after), std::to_string(stream_.records)});
      if (!rows) return Unexpected{rows.error()};
      if (first) {
        // Records before the first kept one went with their months: the graph they made comes first.
        std::uint64_t first_kept = stream_.records + 1;
        // With no row left at all, first_kept stays one past the count, so the graph is sought at
        // the stream's very last record.
        if (!rows->empty()) {
          auto seq = count_at(rows->front(), 0);
          if (!seq) return Unexpected{seq.error()};
          first_kept = *seq;
        }
        // Sequence numbers start at 1. If the first kept record is 301, the graph wanted is the
        // one after record 300.
        if (first_kept > 1) {
          auto walked = begin_at_cut(first_kept - 1);
          if (!walked || !*walked) return walked;
        }
      }
      // Must come after the step above: a stream whose records are all gone may still have a kept
      // graph to hand over.
      if (rows->empty()) break;
      for (const Row& row : *rows) {
        auto seq = count_at(row, 0);
        if (!seq) return Unexpected{seq.error()};
        auto ts = optional_ms(row, 5);
        if (!ts) return Unexpected{ts.error()};
        const std::string where = "record " + std::to_string(*seq) + " of stream " + id_ + ": ";
        // A NULL moment is an error for a record, though optional_ms lets it through for the
        // columns that may lack one.
        if (!*ts) return Unexpected{unreadable(where + "no moment")};
        auto record = stored_record(row, 1, **ts);
        if (!record) return Unexpected{unreadable(where + record.error())};
        if (!visitor_.record(std::move(*record))) return false;
        after = *seq;
      }
      if (!visitor_.batch_done()) return false;
      if (rows->size() < kBatch) break;
    }
    return true;
  }

 private:
  // The graph after record `seq`, where the cut of old months left a keyframe;
  // without one there, the records alone, as stored.
  Result<bool, DbError> begin_at_cut(std::uint64_t seq) {
    // The keyframe is looked up before its entries, because an empty graph has a keyframe but no
    // entries, and the visitor must still hear of the cut.
    auto moment = c_.query(
        "SELECT " + ms_from_timestamptz("ts") + " FROM vellumor.keyframe WHERE stream_id = $1 AND seq = $2",
        {id_, std::to_string(seq)});
    if (!moment) return Unexpected{moment.error()};
    if (moment->empty()) return true;
    auto ts = optional_ms(moment->front(), 0);
    if (!ts) return Unexpected{ts.error()};
    if (!*ts) return true;
    if (!visitor_.cut_at(**ts)) return false;
    auto entries = c_.query("SELECT kind, name, namespace, properties::text FROM vellumor.state_at($1, $2)",
                            {id_, std::to_string(seq)});
    if (!entries) return Unexpected{entries.error()};
    for (const Row& row : *entries) {
      // Kind is column 0 in this query; in run it is column 1, after seq. All entries take the
      // cut's moment.
      auto record = stored_record(row, 0, **ts);
      if (!record) {
        return Unexpected{unreadable("the graph kept where stream " + id_ +
                                     "'s old records were dropped: " + record.error())};
      }
      if (!visitor_.record(std::move(*record))) return false;
    }
    return true;
  }

  Connection& c_;
  const StoredStream& stream_;
  const std::string id_;
  StoredWalkVisitor& visitor_;
};

}  // namespace

Result<std::vector<StoredStream>, DbError> stored_streams(Connection& c, std::int32_t source_id,
                                                          std::optional<std::int32_t> before) {
  // Named so that it outlives the query call: the parameter is only a view of this text.
  const std::string before_text = before ? std::to_string(*before) : std::string();
  auto rows = c.query(
      "SELECT id, records, dropped, " + ms_from_timestamptz("last_ts") + ", " +
          ms_from_timestamptz("checked_to") +
          " FROM vellumor.stream WHERE source_id = $1 AND ($2::integer IS NULL OR id < $2) "
          "ORDER BY id",
      {std::to_string(source_id), before ? std::optional<std::string_view>(before_text) : std::nullopt});
  if (!rows) return Unexpected{rows.error()};
  std::vector<StoredStream> streams;
  for (const Row& row : *rows) {
    // Indexes follow the SELECT list above, so a change to one needs the same change in the other.
    auto id = integer_at(row, 0);
    auto records = count_at(row, 1);
    auto dropped = count_at(row, 2);
    auto last_ts = optional_ms(row, 3);
    auto checked_to = optional_ms(row, 4);
    if (!id) return Unexpected{id.error()};
    if (!records) return Unexpected{records.error()};
    if (!dropped) return Unexpected{dropped.error()};
    if (!last_ts) return Unexpected{last_ts.error()};
    if (!checked_to) return Unexpected{checked_to.error()};
    streams.push_back({static_cast<std::int32_t>(*id), *records, *dropped, *last_ts, *checked_to});
  }
  return streams;
}

Result<bool, DbError> walk_stored_streams(Connection& c, const std::vector<StoredStream>& streams,
                                          StoredWalkVisitor& visitor) {
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!visitor.stream_begins(streams[i], i == 0)) return false;
    auto walked = StreamWalk(c, streams[i], visitor).run();
    // Stops on an error or on the visitor's false, and stream_ends is then not called for this
    // stream.
    if (!walked || !*walked) return walked;
    if (!visitor.stream_ends(streams[i])) return false;
  }
  return true;
}

}  // namespace vellumor
