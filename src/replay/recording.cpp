#include "replay/recording.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "decode/decode_record.hpp"
#include "replay/json_record.hpp"

namespace vellumor {

// What the bytes at one offset hold.
struct Recording::Step {
  enum Kind { Record, Blank, NeedMore, Torn, Bad } kind = NeedMore;
  std::size_t next = 0;            // offset after the record or blank line
  EventRecord* record = nullptr;   // in the Reader, for a Record
  std::uint64_t fault_offset = 0;  // for Torn and Bad
  std::string message;
};

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::uint32_t little_endian_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

Recording::Step Recording::read_one(std::size_t at, bool at_end, Reader& reader) const {
  Step step;
  const std::string_view rest = std::string_view(bytes_).substr(at);
  std::string_view text;
  if (format_ == StreamFormat::JsonLines) {
    const std::size_t line_feed = rest.find('\n');
    if (line_feed == std::string_view::npos && !at_end) return step;
    text = rest.substr(0, line_feed);
    step.next = line_feed == std::string_view::npos ? bytes_.size() : at + line_feed + 1;
    if (blank(text)) {
      step.kind = rest.empty() ? Step::NeedMore : Step::Blank;
      return step;
    }
    auto record = parse_json_record(text);
    if (record) {
      step.kind = Step::Record;
      reader.json = std::move(*record);
      step.record = &reader.json;
      return step;
    }
    // A last line without its line feed that does not parse was cut mid-write.
    step.kind = line_feed == std::string_view::npos ? Step::Torn : Step::Bad;
    step.fault_offset = step.kind == Step::Torn ? at : at + record.error().offset;
    step.message = step.kind == Step::Torn ? "the stream ends inside a line (" + std::to_string(text.size()) +
                                                 " bytes without a line feed)"
                                           : record.error().message;
    return step;
  }
  if (rest.size() < 4) {
    if (at_end && !rest.empty()) {
      step.kind = Step::Torn;
      step.fault_offset = at;
      step.message =
          "the stream ends inside the 4-byte length (" + std::to_string(rest.size()) + " of 4 bytes)";
    }
    return step;
  }
  const std::uint32_t length = little_endian_u32(rest.data());
  if (rest.size() - 4 < length) {
    if (at_end) {
      step.kind = Step::Torn;
      step.fault_offset = at;
      step.message = "the length says " + std::to_string(length) + " bytes but the stream ends after " +
                     std::to_string(rest.size() - 4);
    }
    return step;
  }
  step.next = at + 4 + length;
  auto record =
      reader.binary.decode(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()) + 4, length));
  if (!record) {
    step.kind = Step::Bad;
    step.fault_offset = at + 4 + record.error().offset;
    step.message = record.error().message;
    return step;
  }
  step.kind = Step::Record;
  step.record = *record;
  return step;
}

void Recording::append(std::string_view bytes) {
  if (error_ || finished_) return;
  bytes_.append(bytes);
  consume(false);
}

void Recording::append(std::string&& bytes) {
  if (error_ || finished_) return;
  if (bytes_.empty()) {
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
  if (format_ == StreamFormat::Undecided) format_ = detect_format(bytes_, at_end);
  if (format_ == StreamFormat::Undecided) return;
  while (consumed_ < bytes_.size()) {
    Step step = read_one(consumed_, at_end, reader_);
    switch (step.kind) {
      case Step::NeedMore: return;
      case Step::Blank: consumed_ = step.next; continue;
      case Step::Torn:
        warning_ = ReplayProblem{records_ + 1, step.fault_offset, std::move(step.message)};
        return;
      case Step::Bad:
        error_ = ReplayProblem{records_ + 1, step.fault_offset, std::move(step.message)};
        return;
      case Step::Record: break;
    }
    index(*step.record, consumed_, step.next);
    head_.apply(std::move(*step.record));
    consumed_ = step.next;
  }
}

void Recording::index(const EventRecord& record, std::size_t begin, std::size_t end) {
  ++records_;
  if (cycles_.empty() || cycles_.back().ts != record.ts) {
    if (!cycles_.empty()) {
      if (record.ts < cycles_.back().ts) ts_ordered_ = false;
      // head_ is the state after the cycle just completed.
      if (since_keyframe_ >= std::max(spacing_.min_records, spacing_.state_factor * head_.entry_count())) {
        keyframes_.push_back(Keyframe{cycles_.size() - 1, keyframe_encoder_.encode(head_)});
        since_keyframe_ = 0;
      }
    }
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
  Reader reader;
  while (begin < end) {
    Step step = read_one(begin, true, reader);
    if (step.kind == Step::Record) visit(std::move(*step.record));
    if (step.next <= begin) break;
    begin = step.next;
  }
}

GraphState Recording::state_at(std::size_t cycle) const {
  if (cycle >= cycles_.size()) return head_;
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
  if (ts_ordered_) {
    auto after = std::upper_bound(cycles_.begin(), cycles_.end(), ts,
                                  [](std::uint64_t t, const Cycle& c) { return t < c.ts; });
    if (after == cycles_.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - cycles_.begin() - 1);
  }
  // A clock that stepped back: the last cycle in stream order that is not later.
  for (std::size_t i = cycles_.size(); i-- > 0;) {
    if (cycles_[i].ts <= ts) return i;
  }
  return std::nullopt;
}

void Recording::for_each_record(std::size_t first, std::size_t end,
                                const std::function<void(EventRecord&&)>& visit) const {
  end = std::min(end, cycles_.size());
  if (first >= end) return;
  replay(cycles_[first].begin, cycles_[end - 1].end, visit);
}

}  // namespace vellumor
