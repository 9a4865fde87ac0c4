/*
 * Keeps the stream's bytes whole and reads records from them as they arrive, resuming at
 * `consumed_`. Each record is first indexed into a cycle, then applied to `head_`; when a new
 * cycle opens, the state before it may be saved as a keyframe. Looking back at a cycle decodes the
 * nearest earlier keyframe and rereads the bytes after it. Cycles hold offsets into `bytes_`, so
 * those bytes must stay unchanged. An error or finish() ends all further reading.
 */
#include "replay/recording.hpp"

#include <algorithm>
#include <utility>

#include "replay/cycle_search.hpp"

namespace vellumor {

namespace {

// The step with its offsets counted from the start of the stream.
RecordStep read_at(const std::string& bytes, std::size_t at, StreamFormat format, bool at_end,
                   RecordReader& reader) {
  // The view is made before substr so that no bytes are copied; substr on the string itself would
  // copy the whole remainder for each record.
  RecordStep step = reader.read(std::string_view(bytes).substr(at), format, at_end);
  step.next += at;
  step.fault_offset += at;
  return step;
}

}  // namespace

void Recording::append(std::string_view bytes) {
  if (error_ || finished_) return;
  bytes_.append(bytes);
  consume(false);
}

void Recording::append(std::string&& bytes) {
  if (error_ || finished_) return;
  if (bytes_.empty()) {
    // Into an empty buffer the string is moved, sparing a copy.
    bytes_ = std::move(bytes);
  } else {
    bytes_.append(bytes);
  }
  consume(false);
}

void Recording::finish() {
  if (error_ || finished_) return;
  consume(true);
  finished_ = true;
}

void Recording::consume(bool at_end) {
  // While undecided, the bytes simply wait in `bytes_` for the next append.
  if (format_ == StreamFormat::Undecided) format_ = detect_format(bytes_, at_end);
  if (format_ == StreamFormat::Undecided) return;
  while (consumed_ < bytes_.size()) {
    RecordStep step = read_at(bytes_, consumed_, format_, at_end, reader_);
    switch (step.kind) {
      // `consumed_` still points at the cut record's first byte, so the next call reads it again
      // from there.
      case RecordStep::NeedMore: return;
      case RecordStep::Blank: consumed_ = step.next; continue;
      case RecordStep::Torn:
        // `records_` counts whole records only, so the cut one is the next number.
        warning_ = ReplayProblem{records_ + 1, step.fault_offset, std::move(step.message)};
        return;
      case RecordStep::Bad:
        error_ = ReplayProblem{records_ + 1, step.fault_offset, std::move(step.message)};
        return;
      case RecordStep::Record: break;
    }
    // index() must come first: it may save `head_` as the state before this record, and it reads
    // ts, which the move below could disturb.
    index(*step.record, consumed_, step.next);
    head_.apply(std::move(*step.record));
    consumed_ = step.next;
  }
}

void Recording::index(const EventRecord& record, std::size_t begin, std::size_t end) {
  ++records_;
  // Any change of ts opens a cycle, a step back included: 100, 100, 90 make two cycles and clear
  // `ts_ordered_`.
  if (cycles_.empty() || cycles_.back().ts != record.ts) {
    if (!cycles_.empty()) {
      if (record.ts < cycles_.back().ts) ts_ordered_ = false;
      // head_ is the state after the cycle just completed.
      if (spacing_.due(since_keyframe_, head_.entry_count())) {
        // The new cycle is not pushed yet, so size() - 1 is the one just completed.
        keyframes_.push_back(Keyframe{cycles_.size() - 1, keyframe_encoder_.encode(head_)});
        since_keyframe_ = 0;
      }
    }
    // `records_` is already raised, so first_record counts from 1; the cycle's own count starts at
    // 0 and is raised below.
    cycles_.push_back(Cycle{record.ts, begin, end, records_, 0});
  }
  Cycle& cycle = cycles_.back();
  cycle.end = end;
  ++cycle.records;
  ++since_keyframe_;
}

void Recording::replay(std::size_t begin, std::size_t end,
                       const std::function<void(EventRecord&&)>& visit) const {
  // These bytes were read once already, so every step is a record or a blank line.
  RecordReader reader;
  while (begin < end) {
    // `at_end` is true so that a final JSON line without a line feed, accepted by finish(), reads
    // back as a record.
    RecordStep step = read_at(bytes_, begin, format_, true, reader);
    if (step.kind == RecordStep::Record) visit(std::move(*step.record));
    // A step that takes nothing would otherwise loop for ever.
    if (step.next <= begin) break;
    begin = step.next;
  }
}

GraphState Recording::state_at(std::size_t cycle) const {
  if (cycle >= cycles_.size()) return head_;
  // Finds the first keyframe past `cycle`; the one before it is the start. With keyframes at 3, 7
  // and 12, cycle 9 starts from 7 and replays cycles 8 and 9, while cycle 7 replays nothing.
  auto after = std::upper_bound(keyframes_.begin(), keyframes_.end(), cycle,
                                [](std::size_t c, const Keyframe& k) { return c < k.cycle; });
  GraphState state;
  std::size_t begin = 0;
  if (after != keyframes_.begin()) {
    const Keyframe& keyframe = *std::prev(after);
    state = decode_state(keyframe.state);
    begin = cycles_[keyframe.cycle].end;
  }
  replay(begin, cycles_[cycle].end, [&state](EventRecord&& record) { state.apply(std::move(record)); });
  return state;
}

std::optional<std::size_t> Recording::last_cycle_at_or_before(std::uint64_t ts) const {
  // Qualified, because the member's name hides the free function.
  return vellumor::last_cycle_at_or_before(cycles_, ts, ts_ordered_);
}

void Recording::for_each_record(std::size_t first, std::size_t end,
                                const std::function<void(EventRecord&&)>& visit) const {
  end = std::min(end, cycles_.size());
  // Also keeps end - 1 from wrapping when there are no cycles.
  if (first >= end) return;
  replay(cycles_[first].begin, cycles_[end - 1].end, visit);
}

}  // namespace vellumor
