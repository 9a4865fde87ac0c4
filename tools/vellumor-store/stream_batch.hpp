#pragma once
// One stream's records on their way to the database: which of them are
// stored already, the graph after each (for keyframes), and the rows of the
// next transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "copy_rows.hpp"
#include "diff/event.hpp"
#include "properties_id.hpp"
#include "replay/graph_state.hpp"
#include "replay/recording.hpp"

namespace vellumor {

struct BatchLimits {
  std::uint64_t records = 10'000;
  std::size_t bytes = 4u << 20;
};

// A properties value the database may not hold yet: its id and JSON text.
struct NewProperties {
  PropertiesId id;
  std::string json;
};

// Records are numbered (seq) from 1 in stream order; the first `stored` are in
// the database. Keyframes are made as a replay makes them, at the same records
// every time the stream is read, so a restart makes no other ones. Records and
// keyframe entries name their properties by id; the values `known` does not
// hold go with the batch.
class StreamBatch {
 public:
  StreamBatch(std::int32_t stream_id, std::uint64_t stored, KeyframeSpacing spacing, KnownProperties& known,
              BatchLimits limits = {});

  // Takes the stream's next record: a record already stored only moves the
  // graph on, a new one joins the batch. The problem when the database could
  // not hold it (a NUL character, a time past the year 9999).
  std::optional<std::string> take(EventRecord&& record);

  [[nodiscard]] bool empty() const { return records_.rows() == 0; }
  [[nodiscard]] bool full() const;
  [[nodiscard]] std::int32_t stream_id() const { return stream_id_; }
  [[nodiscard]] std::uint64_t stored() const { return stored_; }
  // The batch holds the records stored() + 1 to last_seq().
  [[nodiscard]] std::uint64_t last_seq() const { return seq_; }
  [[nodiscard]] std::uint64_t min_ts() const { return min_ts_; }
  [[nodiscard]] std::uint64_t max_ts() const { return max_ts_; }
  [[nodiscard]] bool ordered() const { return ordered_; }
  // The months (first moment, ms) the batch's records fall in.
  [[nodiscard]] const std::set<std::uint64_t>& months() const { return months_; }

  [[nodiscard]] std::string_view record_rows() { return records_.finished(); }
  [[nodiscard]] bool has_keyframes() const { return keyframes_.rows() > 0; }
  [[nodiscard]] std::string_view keyframe_rows() { return keyframes_.finished(); }
  [[nodiscard]] std::string_view keyframe_entry_rows() { return keyframe_entries_.finished(); }
  // Properties the rows name that this store has not committed before.
  [[nodiscard]] const std::vector<NewProperties>& new_properties() const { return new_properties_; }

  // The batch is in the database.
  void committed();

 private:
  void add_row(const EventRecord& record);
  void add_keyframe(std::uint64_t seq, std::uint64_t ts);
  // The id of the properties in json_, which joins the batch's new ones unless known.
  PropertiesId intern_json();
  void clear_batch();

  std::int32_t stream_id_;
  std::uint64_t stored_;
  KeyframeSpacing spacing_;
  KnownProperties& known_;
  BatchLimits limits_;

  GraphState head_;
  std::uint64_t seq_ = 0;
  std::uint64_t last_ts_ = 0;
  std::uint64_t since_keyframe_ = 0;

  CopyRows records_;
  CopyRows keyframes_;
  CopyRows keyframe_entries_;
  std::uint64_t min_ts_ = 0;
  std::uint64_t max_ts_ = 0;
  bool ordered_ = true;
  std::set<std::uint64_t> months_;
  std::vector<NewProperties> new_properties_;
  PropertiesIdSet new_ids_;
  std::size_t new_bytes_ = 0;
  std::string json_;
};

}  // namespace vellumor
