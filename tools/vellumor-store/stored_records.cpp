/*
 * Reads stored streams back as event records. stored_streams lists the streams of a source, and
 * for_each_stored_record takes one of these entries and passes its records to visit in stream
 * order, page by page. Numbers and times arrive as decimal text, which ms_at parses.
 */
#include "stored_records.hpp"

#include <charconv>
#include <utility>

#include "stored_record.hpp"

namespace vellumor {
namespace {

// Bounds the rows held in memory at once: 50,000 records take three queries.
constexpr std::size_t kRowsAQuery = 20'000;

// Empty only for SQL NULL. Serves ids and counts as well as times.
std::optional<std::uint64_t> ms_at(const Row& row, std::size_t column) {
  if (!row[column]) return std::nullopt;
  std::uint64_t value = 0;
  std::from_chars(row[column]->data(), row[column]->data() + row[column]->size(), value);
  return value;
}

constexpr const char* kMsOf = "(extract(epoch FROM %s) * 1000)::bigint";

// The epoch comes in seconds, so 1.5 becomes 1500. The column goes into the SQL text as it stands
// and has to fit the buffer, so pass only short, fixed names.
std::string ms_of(const char* column) {
  char text[96];
  std::snprintf(text, sizeof text, kMsOf, column);
  return text;
}

}  // namespace

Result<std::vector<StoredStream>, DbError> stored_streams(Connection& c, std::int32_t source_id,
                                                          std::optional<std::int32_t> before) {
  // A NULL $2 switches the id condition off, so one statement serves both cases.
  auto rows = c.query("SELECT id, records, dropped, " + ms_of("last_ts") + ", " + ms_of("checked_to") +
                          " FROM vellumor.stream WHERE source_id = $1 AND ($2::integer IS NULL OR id < $2) "
                          "ORDER BY id",
                      {std::to_string(source_id),
                       before ? std::optional<std::string_view>(std::to_string(*before)) : std::nullopt});
  if (!rows) return Unexpected{rows.error()};
  std::vector<StoredStream> streams;
  for (const Row& row : *rows) {
    streams.push_back({static_cast<std::int32_t>(ms_at(row, 0).value_or(0)), ms_at(row, 1).value_or(0),
                       ms_at(row, 2).value_or(0), ms_at(row, 3), ms_at(row, 4)});
  }
  return streams;
}

Status<DbError> for_each_stored_record(Connection& c, const StoredStream& stream,
                                       const std::function<void(EventRecord&&)>& visit) {
  const std::string id = std::to_string(stream.id);
  // Numbers up to dropped have no rows any more; the first page starts just after them.
  std::uint64_t after = stream.dropped;
  if (stream.dropped > 0) {
    // The keyframe --retain left at the cut holds the graph the kept records go on from.
    auto rows = c.query("SELECT s.kind, s.name, s.namespace, s.properties::text, " + ms_of("k.ts") +
                            " FROM vellumor.keyframe k, vellumor.state_at(k.stream_id, k.seq) s "
                            "WHERE k.stream_id = $1 AND k.seq = $2",
                        {id, std::to_string(stream.dropped)});
    if (!rows) return Unexpected{rows.error()};
    for (const Row& row : *rows) {
      // Every entry of the graph gets the keyframe's own time, not the time it was first added.
      auto record = stored_record(row, 0, ms_at(row, 4).value_or(0));
      if (!record) return Unexpected{DbError{record.error(), "", false}};
      visit(std::move(*record));
    }
  }
  // Each page goes on from the last seq seen. Records stored after `stream` was read lie beyond
  // stream.records and are not visited.
  while (after < stream.records) {
    auto rows = c.query("SELECT kind, name, namespace, properties::text, " + ms_of("ts") +
                            ", seq FROM vellumor.record WHERE stream_id = $1 AND seq > $2 AND seq <= $3 "
                            "ORDER BY seq LIMIT " +
                            std::to_string(kRowsAQuery),
                        {id, std::to_string(after), std::to_string(stream.records)});
    if (!rows) return Unexpected{rows.error()};
    // Without this, a gap at the end would leave `after` unchanged and the loop would never
    // finish.
    if (rows->empty()) break;
    for (const Row& row : *rows) {
      auto record = stored_record(row, 0, ms_at(row, 4).value_or(0));
      if (!record) return Unexpected{DbError{record.error(), "", false}};
      visit(std::move(*record));
    }
    after = ms_at(rows->back(), 5).value_or(stream.records);
  }
  return {};
}

}  // namespace vellumor
