#pragma once
// A stream of records kept whole, with an index of its cycles: the graph at
// any cycle without replaying from the start (a full state is kept, encoded,
// every so many records, and only the records after it are decoded again).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/event.hpp"
#include "replay/encoded_state.hpp"
#include "replay/graph_state.hpp"
#include "replay/record_reader.hpp"
#include "replay/stream_format.hpp"

namespace vellumor {

// A record that could not be read: its number (from 1) and the byte offset of
// the fault, counted from the start of the stream.
struct ReplayProblem {
  std::uint64_t record = 0;
  std::uint64_t offset = 0;
  std::string message;
  bool operator==(const ReplayProblem&) const = default;
};

// The records that share one ts, back to back in the stream.
struct Cycle {
  std::uint64_t ts = 0;
  std::size_t begin = 0;  // byte offset of its first record
  std::size_t end = 0;    // byte offset just after its last record
  std::uint64_t first_record = 0;
  std::uint64_t records = 0;
  bool operator==(const Cycle&) const = default;
};

struct KeyframeSpacing {
  // A full state is kept once at least this many records, and at least
  // `state_factor` times the state's entry count, have been applied since the
  // last one: a jump then decodes a bounded number of records, and the kept
  // states together stay within a small multiple of the stream's size.
  std::uint64_t min_records = 16384;
  std::uint64_t state_factor = 4;
  // Whether a full state is due after `since_last` records, the state holding `entries`.
  [[nodiscard]] bool due(std::uint64_t since_last, std::size_t entries) const {
    return since_last >= min_records && since_last >= state_factor * entries;
  }
};

class Recording {
 public:
  Recording() = default;
  explicit Recording(KeyframeSpacing spacing) : spacing_(spacing) {}

  // Takes more of the stream and applies every record it completes. After an
  // error nothing more is read.
  void append(std::string_view bytes);
  void append(std::string&& bytes);
  // Room for a stream of this many bytes (a file's size), so that appending
  // it copies each byte once.
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  // The stream has ended: a record cut short becomes the warning, and the
  // replay ends at the last whole record.
  void finish();

  [[nodiscard]] StreamFormat format() const { return format_; }
  [[nodiscard]] const std::vector<Cycle>& cycles() const { return cycles_; }
  [[nodiscard]] std::uint64_t record_count() const { return records_; }
  [[nodiscard]] std::size_t keyframe_count() const { return keyframes_.size(); }
  [[nodiscard]] const std::optional<ReplayProblem>& error() const { return error_; }
  [[nodiscard]] const std::optional<ReplayProblem>& warning() const { return warning_; }
  [[nodiscard]] std::size_t byte_count() const { return bytes_.size(); }

  // The graph after every record read so far.
  [[nodiscard]] const GraphState& head() const { return head_; }
  // The graph after the last record of `cycle` (an index into cycles()).
  [[nodiscard]] GraphState state_at(std::size_t cycle) const;
  // The last cycle whose ts is at or before `ts`, if any.
  [[nodiscard]] std::optional<std::size_t> last_cycle_at_or_before(std::uint64_t ts) const;
  // Decodes again the records of the cycles [first, end) and hands each over in order.
  void for_each_record(std::size_t first, std::size_t end,
                       const std::function<void(EventRecord&&)>& visit) const;

 private:
  void consume(bool at_end);
  void index(const EventRecord& record, std::size_t begin, std::size_t end);
  void replay(std::size_t begin, std::size_t end, const std::function<void(EventRecord&&)>& visit) const;

  struct Keyframe {
    std::size_t cycle;
    std::string state;  // encoded (replay/encoded_state.hpp): it shares nothing with head_
  };

  KeyframeSpacing spacing_;
  std::string bytes_;
  std::size_t consumed_ = 0;
  StreamFormat format_ = StreamFormat::Undecided;
  GraphState head_;
  RecordReader reader_;
  std::vector<Cycle> cycles_;
  std::vector<Keyframe> keyframes_;
  StateEncoder keyframe_encoder_;
  std::uint64_t records_ = 0;
  std::uint64_t since_keyframe_ = 0;
  bool ts_ordered_ = true;
  bool finished_ = false;
  std::optional<ReplayProblem> error_;
  std::optional<ReplayProblem> warning_;
};

}  // namespace vellumor
