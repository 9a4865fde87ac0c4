/*
 * Turns records into rows for binary COPY and keeps them until the caller has committed them. take
 * counts every record and applies it to head_, the graph so far, but makes rows only for records
 * past stored_. Rows and keyframes name their properties by id through intern_json, which works on
 * the text left in json_. Call committed() only once the transaction is in the database: it moves
 * stored_ up and empties the rows, while head_ and the keyframe count carry on.
 */
#include "stream_batch.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <type_traits>
#include <variant>

#include "encode/json.hpp"
#include "stored_kind.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

// 9999-12-31T23:59:59.999Z: later times do not fit PostgreSQL's partitions by month.
constexpr std::uint64_t kLastStorableMs = 253'402'300'799'999;

// The first millisecond of the month in UTC: 1,707,998,400,000 (2024-02-15 12:00) gives
// 1,706,745,600,000 (2024-02-01 00:00).
std::uint64_t month_start_ms(std::uint64_t ms) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day date(day);
  const sys_days first = sys_days(date.year() / date.month() / 1);
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(first.time_since_epoch()).count());
}

// PostgreSQL's text holds no NUL, and its JSON and text take UTF-8 only.
struct StorableCheck {
  std::optional<std::string> problem;

  void operator()(std::string_view text, const char* what) {
    // The first problem found is the one reported; later texts are passed over.
    if (problem) return;
    if (text.find('\0') != std::string_view::npos) {
      problem = std::string(what) + " holds a NUL character, which PostgreSQL cannot store";
    } else if (!is_valid_utf8(text)) {
      problem = std::string(what) + " is not UTF-8";
    }
  }
  void operator()(const NameTypeMap& map, const char* what) {
    for (const auto& [name, type] : map) {
      (*this)(name, what);
      (*this)(type, what);
    }
  }
  void operator()(const std::vector<std::string>& list, const char* what) {
    for (const auto& text : list) (*this)(text, what);
  }
  void operator()(const std::vector<EndpointInfo>& endpoints, const char* what) {
    for (const auto& e : endpoints) {
      (*this)(e.node_name, what);
      (*this)(e.node_namespace, what);
      (*this)(e.topic_type, what);
    }
  }
  void event(const Ping&) {}
  void event(const NodeAdded& e) {
    (*this)(e.name, "the node's name");
    (*this)(e.namespace_, "the node's namespace");
    (*this)(e.properties.enclave, "the enclave");
    (*this)(e.properties.publishers, "a publisher");
    (*this)(e.properties.subscribers, "a subscriber");
    (*this)(e.properties.clients, "a client");
    (*this)(e.properties.services, "a service");
  }
  void event(const NodeRemoved& e) {
    (*this)(e.name, "the node's name");
    (*this)(e.namespace_, "the node's namespace");
  }
  void event(const TopicAdded& e) {
    (*this)(e.name, "the topic's name");
    (*this)(e.properties.types, "a type");
    (*this)(e.properties.publishers, "a publisher");
    (*this)(e.properties.subscribers, "a subscriber");
  }
  void event(const TopicRemoved& e) { (*this)(e.name, "the topic's name"); }
  void event(const ServiceAdded& e) {
    (*this)(e.name, "the service's name");
    (*this)(e.properties.types, "a type");
  }
  void event(const ServiceRemoved& e) { (*this)(e.name, "the service's name"); }
};

// The time is checked first, then each text of the event. Empty when the record can be stored.
std::optional<std::string> storable(const EventRecord& record) {
  if (record.ts > kLastStorableMs) return "its ts " + std::to_string(record.ts) + " lies past the year 9999";
  StorableCheck check;
  std::visit([&check](const auto& event) { check.event(event); }, record.event);
  return check.problem;
}

}  // namespace

StreamBatch::StreamBatch(std::int32_t stream_id, std::uint64_t stored, KeyframeSpacing spacing,
                         KnownProperties& known, BatchLimits limits)
    : stream_id_(stream_id), stored_(stored), spacing_(spacing), known_(known), limits_(limits) {}

// Asked after a record was taken, so a batch can pass the byte limit by that record and a keyframe
// that came with it.
bool StreamBatch::full() const {
  return records_.rows() >= limits_.records ||
         records_.size() + keyframe_entries_.size() + new_bytes_ >= limits_.bytes;
}

// Expects the properties' JSON in json_. The value is queued only if the database is not known to
// have it and this batch has not queued it yet; the id is returned either way.
PropertiesId StreamBatch::intern_json() {
  const PropertiesId id = properties_id(json_);
  if (!known_.contains(id) && new_ids_.insert(id).second) {
    new_properties_.push_back(NewProperties{id, json_});
    new_bytes_ += json_.size();
  }
  return id;
}

std::optional<std::string> StreamBatch::take(EventRecord&& record) {
  // With stored_ at 5,000, records 1 to 5,000 only update the graph and the 5,001st is the first
  // to get a row.
  const bool store = seq_ + 1 > stored_;
  if (store) {
    // Returns before seq_ or head_ change, so the batch still ends at the record before and can be
    // flushed.
    if (auto problem = storable(record)) return problem;
  }
  ++seq_;
  // A keyframe after the cycle just completed, as a replay keeps them; it goes
  // with the first record after it, so a restart that skips that record has it.
  const bool new_cycle = seq_ > 1 && record.ts != last_ts_;
  if (new_cycle && spacing_.due(since_keyframe_, head_.entry_count())) {
    // head_ does not hold this record yet, so the keyframe carries the number and time of the one
    // before it. The count below restarts for skipped records too, which puts later keyframes
    // where an uninterrupted run would have them.
    if (store) add_keyframe(seq_ - 1, last_ts_);
    since_keyframe_ = 0;
  }
  if (store) {
    if (empty()) {
      // The 0 that clear_batch leaves is not a time; taken into std::min, it would stay the
      // minimum for the whole batch.
      min_ts_ = max_ts_ = record.ts;
    } else {
      min_ts_ = std::min(min_ts_, record.ts);
      max_ts_ = std::max(max_ts_, record.ts);
    }
    // last_ts_ outlives a batch and is set by skipped records too, so a step back in time is
    // noticed across those borders.
    if (seq_ > 1 && record.ts < last_ts_) ordered_ = false;
    months_.insert(month_start_ms(record.ts));
    add_row(record);
  }
  last_ts_ = record.ts;
  ++since_keyframe_;
  // Comes last, as it moves the record away that the lines above still read.
  head_.apply(std::move(record));
  return std::nullopt;
}

// Fields must follow the column list of the record_row COPY in write_batch, as binary COPY matches
// them by position only.
void StreamBatch::add_row(const EventRecord& record) {
  records_.begin_row(7);
  records_.int4(stream_id_);
  records_.int8(static_cast<std::int64_t>(seq_));
  records_.timestamp_ms(record.ts);
  records_.int2(stored_kind(record.event));
  std::visit(
      [this](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<Event, Ping>) {
          // A Ping has no name; it gets empty strings, not NULL.
          records_.text("");
          records_.text("");
        } else {
          records_.text(event.name);
          if constexpr (std::is_same_v<Event, NodeAdded> || std::is_same_v<Event, NodeRemoved>) {
            records_.text(event.namespace_);
          } else {
            records_.text("");
          }
        }
        if constexpr (std::is_same_v<Event, NodeAdded> || std::is_same_v<Event, TopicAdded> ||
                      std::is_same_v<Event, ServiceAdded>) {
          json_.clear();
          encode_json_properties(event.properties, json_);
          // Only added events carry properties; the others get NULL.
          records_.uuid(intern_json().bytes);
        } else {
          records_.null();
        }
      },
      record.event);
}

// Writes one keyframe row and an entry for each node, topic and service in head_. Its properties
// go through intern_json, so values that already have an id add no second copy.
void StreamBatch::add_keyframe(std::uint64_t seq, std::uint64_t ts) {
  keyframes_.begin_row(3);
  keyframes_.int4(stream_id_);
  keyframes_.int8(static_cast<std::int64_t>(seq));
  keyframes_.timestamp_ms(ts);
  // Uses what json_ holds at the call, so each loop below encodes the properties first.
  const auto entry = [this, seq](std::int16_t kind, std::string_view name, std::string_view namespace_) {
    const PropertiesId id = intern_json();
    keyframe_entries_.begin_row(6);
    keyframe_entries_.int4(stream_id_);
    keyframe_entries_.int8(static_cast<std::int64_t>(seq));
    keyframe_entries_.int2(kind);
    keyframe_entries_.text(name);
    keyframe_entries_.text(namespace_);
    keyframe_entries_.uuid(id.bytes);
  };
  for (const auto& [key, properties] : head_.nodes) {
    json_.clear();
    encode_json_properties(*properties, json_);
    entry(kStoredNode, key.name, key.namespace_);
  }
  for (const auto& [name, properties] : head_.topics) {
    json_.clear();
    encode_json_properties(*properties, json_);
    entry(kStoredTopic, name, "");
  }
  for (const auto& [name, properties] : head_.services) {
    json_.clear();
    encode_json_properties(*properties, json_);
    entry(kStoredService, name, "");
  }
}

void StreamBatch::committed() {
  stored_ = seq_;
  // Only now do the ids count as known: had the batch been rolled back, later rows would name
  // values the database lacks. This must precede clear_batch, which empties the list.
  for (const NewProperties& added : new_properties_) known_.add(added.id);
  clear_batch();
}

// Leaves seq_, last_ts_, since_keyframe_ and head_ alone, since they describe the stream and not
// the batch.
void StreamBatch::clear_batch() {
  records_.clear();
  keyframes_.clear();
  keyframe_entries_.clear();
  months_.clear();
  new_properties_.clear();
  new_ids_.clear();
  new_bytes_ = 0;
  ordered_ = true;
  min_ts_ = max_ts_ = 0;
}

}  // namespace vellumor
