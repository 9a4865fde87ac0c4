#pragma once
// One source's history as vellumor-store keeps it in the database: its
// streams (runs of the agent) one after the other, in the order they arrived.
// Only an index of the cycles is held here, taken in a stream's new records
// at a time; the graph after a cycle is one vellumor.state_ids query (with
// the properties it names that this source's cache lacks), or one
// vellumor.state_at query on a version-1 schema, and the records of a cycle
// one range of vellumor.record.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "connection_pool.hpp"
#include "history.hpp"
#include "properties_cache.hpp"

namespace vellumor {

class DbHistory final : public History {
 public:
  // `properties_by_id`: the database names properties by id (vellumor.state_ids, schema version 2
  // on); without it a graph comes whole from vellumor.state_at.
  DbHistory(ConnectionPool& pool, bool properties_by_id, std::string source, std::string source_id,
            std::size_t cached_properties = 200'000)
      : pool_(pool),
        properties_by_id_(properties_by_id),
        properties_(cached_properties),
        source_(std::move(source)),
        source_id_(std::move(source_id)) {}

  // Indexes the records stored since the last call.
  Status<std::string> refresh(const std::function<std::unique_lock<std::mutex>()>& lock_readers) override;
  [[nodiscard]] std::size_t cycle_count() const override { return cycles_.size(); }
  [[nodiscard]] HistoryCycle cycle(std::size_t index) const override;
  [[nodiscard]] std::uint64_t record_count() const override { return records_; }
  [[nodiscard]] std::uint64_t generation() const override { return generation_; }
  [[nodiscard]] std::optional<std::size_t> last_cycle_at_or_before(std::uint64_t ms) const override;
  Result<GraphState, std::string> state_after(std::size_t cycle) override;
  Result<GraphState, std::string> state_before_run(std::size_t cycle) override;
  Status<std::string> for_each_record(std::size_t first, std::size_t end,
                                      const std::function<void(EventRecord&&)>& visit) override;
  // "live" (a source may grow while it is shown), "ended", "db", "source", "error" and "warning" (null).
  void status_members(std::string& out) const override;

 private:
  struct StoredCycle {
    std::uint64_t ts = 0;
    int stream = 0;  // index into streams_
    std::int64_t first_seq = 0;
    std::int64_t last_seq = 0;
  };
  struct Stream {
    std::string id;
    std::int64_t indexed = 0;  // its records up to this seq are in cycles_
    std::int64_t dropped = 0;  // of its records, dropped with their partition when indexed
  };
  // A row of vellumor.stream for this source.
  struct StreamRow {
    std::string id;
    std::int64_t records = 0;
    std::int64_t dropped = 0;
  };
  // Where a cycle starts: its first record and its moment.
  struct CycleStart {
    std::int64_t seq = 0;
    std::uint64_t ts = 0;
  };

  // Whether old months were dropped (vellumor.drop_before) since the index was read: its
  // first cycles are gone, and it is read again.
  [[nodiscard]] bool old_records_dropped(const std::vector<StreamRow>& streams) const;
  void forget_all();

  Result<GraphState, std::string> state_after_seq(const std::string& stream, std::int64_t seq,
                                                  std::uint64_t ts);
  // The graph after `seq` of `stream`: entries by properties id, the values not yet known fetched.
  Result<GraphState, std::string> state_by_ids(const std::string& stream, std::int64_t seq);
  // The same, every value fetched and parsed.
  Result<GraphState, std::string> state_whole(const std::string& stream, std::int64_t seq, std::uint64_t ts);
  // The cycle starts among the records (indexed, upto] of `stream`, read without the readers' lock.
  static Result<std::vector<CycleStart>, DbError> read_starts(Connection& connection, const Stream& stream,
                                                              std::int64_t upto);
  // Indexes them as the records (indexed, upto] of stream `index`.
  void index_stream(std::size_t index, std::int64_t upto, const std::vector<CycleStart>& starts);

  ConnectionPool& pool_;
  bool properties_by_id_;
  PropertiesCache properties_;
  std::string source_;
  std::string source_id_;
  // Held by refresh throughout: only it changes what follows, and then under the readers' lock too.
  std::mutex refreshing_;
  std::vector<Stream> streams_;  // in the order they arrived
  std::vector<StoredCycle> cycles_;
  std::uint64_t records_ = 0;
  std::uint64_t generation_ = 0;
  bool ts_ordered_ = true;
};

}  // namespace vellumor
