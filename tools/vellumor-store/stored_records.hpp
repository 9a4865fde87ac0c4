#pragma once
// A stored stream read back from the database as the records the agent wrote,
// for the checks to run over what was stored before (a source's earlier
// streams, a database older than the problems).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diff/event.hpp"
#include "pg.hpp"

namespace vellumor {

struct StoredStream {
  std::int32_t id = 0;
  std::uint64_t records = 0;                // stored
  std::uint64_t dropped = 0;                // of those, gone with their month (--retain)
  std::optional<std::uint64_t> last_ts;     // ms
  std::optional<std::uint64_t> checked_to;  // ms: see vellumor.stream.checked_to
};

// The streams of the source `source_id` in the order they arrived, those before `before` only when given.
Result<std::vector<StoredStream>, DbError> stored_streams(Connection& c, std::int32_t source_id,
                                                          std::optional<std::int32_t> before = {});

// Each stored record of `stream` in stream order. Where its first records were
// dropped, the graph at the cut comes first, as the records that add it.
Status<DbError> for_each_stored_record(Connection& c, const StoredStream& stream,
                                       const std::function<void(EventRecord&&)>& visit);

}  // namespace vellumor
