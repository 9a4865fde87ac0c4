#pragma once
// A source's stored streams read back as the records the agent wrote, stream
// after stream in the order they arrived, each in the order it was written.
// Where --retain dropped a stream's first records, the graph the cut kept (a
// keyframe) comes first, at the cut's moment. vellumor-store replays its checks
// over this walk and vellumor-check --db checks it: both must meet the same
// records in the same order to find the same problems.

#include <cstdint>
#include <optional>
#include <vector>

#include "diff/event.hpp"
#include "pg.hpp"

namespace vellumor {

struct StoredStream {
  std::int32_t id = 0;
  std::uint64_t records = 0;                // stored
  std::uint64_t dropped = 0;                // of those, gone with their month (--retain)
  std::optional<std::uint64_t> last_ts;     // ms
  std::optional<std::uint64_t> checked_to;  // ms: how far the store's checks went, vellumor.stream.checked_to
};

// The streams of the source `source_id` in the order they arrived, those before `before` only when given.
Result<std::vector<StoredStream>, DbError> stored_streams(Connection& c, std::int32_t source_id,
                                                          std::optional<std::int32_t> before = {});

// What a walk meets, in order. Each call returns whether the walk goes on.
class StoredWalkVisitor {
 public:
  virtual ~StoredWalkVisitor() = default;
  // `stream` begins; `first` for the first stream of the walk.
  virtual bool stream_begins(const StoredStream& /*stream*/, bool /*first*/) { return true; }
  // The graph the cut kept follows (perhaps no entry), its records at `ts`.
  virtual bool cut_at(std::uint64_t /*ts*/) { return true; }
  // The next record: one of the graph kept at the cut, or one the stream holds.
  virtual bool record(EventRecord&& record) = 0;
  // The records fetched by one query were all met.
  virtual bool batch_done() { return true; }
  // Every record of `stream` was met.
  virtual bool stream_ends(const StoredStream& /*stream*/) { return true; }
};

// Walks `streams` (as stored_streams lists them), each up to its stored count.
// True when walked to the end, false when the visitor stopped it; a record that
// does not read back is an error.
Result<bool, DbError> walk_stored_streams(Connection& c, const std::vector<StoredStream>& streams,
                                          StoredWalkVisitor& visitor);

}  // namespace vellumor
