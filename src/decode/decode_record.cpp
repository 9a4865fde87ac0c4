/*
 * Rebuilds one EventRecord from its payload by reading columns in the order in which the encoder
 * wrote them. The timestamp and the kind index come first, and the kind picks both the slot to
 * fill and the columns that follow. Strings stay views of the payload until they are assigned to
 * the event. The byte reader holds any failure, so most reads run on unchecked and its state is
 * tested before a list is resized or a whole column is indexed. The scratch columns are shared, so
 * a value must be used or copied out before the next read into the same vector.
 */
#include "decode/decode_record.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "decode/byte_reader.hpp"
#include "decode/column_reader.hpp"
#include "util/resize_keeping.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

// The names of a record's columns, as error messages give them; fixed texts,
// so reading a column builds no string.
struct MapFields {
  // Filled by position in the four constants below. The first text names the whole map and is used
  // for a repeated name; the other three each name one column.
  std::string_view map, count, names, types;
};
constexpr MapFields kPublishersMap{"node_added publishers", "node_added publishers count",
                                   "node_added publishers names", "node_added publishers types"};
constexpr MapFields kSubscribersMap{"node_added subscribers", "node_added subscribers count",
                                    "node_added subscribers names", "node_added subscribers types"};
constexpr MapFields kClientsMap{"node_added clients", "node_added clients count", "node_added clients names",
                                "node_added clients types"};
constexpr MapFields kServicesMap{"node_added services", "node_added services count",
                                 "node_added services names", "node_added services types"};

// The member order must match the macro below, which initialises by position; two members swapped
// would still compile and put the wrong column name in error messages.
struct EndpointFields {
  std::string_view node_name, node_namespace, topic_type, history, depth, reliability, durability,
      deadline_secs, deadline_nanos, lifespan_secs, lifespan_nanos, liveliness, lease_secs, lease_nanos;
};
// The argument must be a string literal, because the compiler joins adjacent literals:
// "topic_added publishers" and " depth" become "topic_added publishers depth" with no work at run
// time.
#define VELLUMOR_ENDPOINT_FIELDS(list)                                                             \
  EndpointFields {                                                                                 \
    list " node_name", list " node_namespace", list " topic_type", list " history", list " depth", \
        list " reliability", list " durability", list " deadline secs", list " deadline nanos",    \
        list " lifespan secs", list " lifespan nanos", list " liveliness",                         \
        list " liveliness_lease_duration secs", list " liveliness_lease_duration nanos"            \
  }
constexpr EndpointFields kPublisherFields = VELLUMOR_ENDPOINT_FIELDS("topic_added publishers");
constexpr EndpointFields kSubscriberFields = VELLUMOR_ENDPOINT_FIELDS("topic_added subscribers");
#undef VELLUMOR_ENDPOINT_FIELDS

// Reads the columns of one record in their fixed order into the decoder's
// records, assigning over what they held. Reads after a failure yield
// nothing, so counts come out as zero and no later column allocates; an entry
// list is sized only after its first column was read, so a count the bytes
// cannot hold allocates nothing either.
class RecordReader {
 public:
  RecordReader(std::span<const std::uint8_t> payload, RecordDecoder::Columns& columns, Utf8 utf8)
      : in_(payload), columns_(columns), utf8_(utf8) {}

  Result<EventRecord*, DecodeError> read(std::array<EventRecord, kEventKindCount>& records) {
    const std::uint64_t ts = one_uint64("ts");
    // When nothing could be read this is 0, so the reference taken below still names an existing
    // slot, which is then left untouched.
    const std::uint8_t kind = one_index(kEventKindCount, "event kind");
    EventRecord& record = records[kind];
    if (in_.ok()) {
      record.ts = ts;
      // A failure in a later column can leave the slot with a mix of new and old values; the
      // caller then gets the error and no pointer to it.
      read_event(kind, record.event);
    }
    // Leftover bytes count as an error only if every column was read, since after a failure the
    // rest of the payload is unread anyway.
    if (in_.ok() && in_.remaining() != 0) {
      in_.fail(std::to_string(in_.remaining()) + " bytes left over after the record's last column");
    }
    if (!in_.ok()) return Unexpected{in_.error()};
    return &record;
  }

 private:
  template <class Event>
  static Event& as(GraphEvent& event) {
    // Emplacing would destroy the event held and the storage of its strings and lists, so it
    // happens only if the slot holds another alternative.
    if (!std::holds_alternative<Event>(event)) event.emplace<Event>();
    return std::get<Event>(event);
  }

  // The case numbers are positions in GraphEvent, and each case must read the same columns in the
  // same order as the encoder's write_all() writes for that number.
  void read_event(std::uint8_t kind, GraphEvent& event) {
    switch (kind) {
      case 1: return read_node_added(as<NodeAdded>(event));
      case 2: {
        auto& removed = as<NodeRemoved>(event);
        removed.name.assign(one_string("node_removed name"));
        removed.namespace_.assign(one_string("node_removed namespace"));
        return;
      }
      case 3: return read_topic_added(as<TopicAdded>(event));
      case 4: as<TopicRemoved>(event).name.assign(one_string("topic_removed name")); return;
      case 5: {
        auto& added = as<ServiceAdded>(event);
        added.name.assign(one_string("service_added name"));
        // The count is an argument, so it is read from the payload before strings() starts on the
        // elements, which is the order of the bytes.
        strings(one_length("service_added types count"), "service_added types", added.properties.types);
        return;
      }
      case 6: as<ServiceRemoved>(event).name.assign(one_string("service_removed name")); return;
      // Kind 0: a ping has no columns after the timestamp and the kind.
      default: as<Ping>(event); return;
    }
  }

  void read_node_added(NodeAdded& event) {
    event.name.assign(one_string("node_added name"));
    event.namespace_.assign(one_string("node_added namespace"));
    event.properties.enclave.assign(one_string("node_added enclave"));
    name_type_map(kPublishersMap, event.properties.publishers);
    name_type_map(kSubscribersMap, event.properties.subscribers);
    name_type_map(kClientsMap, event.properties.clients);
    name_type_map(kServicesMap, event.properties.services);
  }

  void read_topic_added(TopicAdded& event) {
    event.name.assign(one_string("topic_added name"));
    strings(one_length("topic_added types count"), "topic_added types", event.properties.types);
    endpoints(one_length("topic_added publishers count"), kPublisherFields, event.properties.publishers);
    endpoints(one_length("topic_added subscribers count"), kSubscriberFields, event.properties.subscribers);
  }

  // Both columns are needed at once to build the entries, so they go into vectors of their own
  // instead of the shared `strings`.
  void name_type_map(const MapFields& field, NameTypeMap& map) {
    const std::uint64_t count = one_length(field.count);
    views(count, field.names, columns_.names);
    views(count, field.types, columns_.types);
    // The callback below indexes both columns up to the count, so they must have been read whole;
    // after a failure the map is left as it was.
    if (!in_.ok()) return;
    const std::size_t repeated = map.refill(
        count,
        [&](std::size_t i, std::string& name, std::string& type) {
          name.assign(columns_.names[i]);
          type.assign(columns_.types[i]);
        },
        columns_.spare_map_entries);
    // A result other than the count is the index of a repeated name. For the names a, b, a it is
    // the index of an "a" and not 3. The name is escaped because it comes from the input.
    if (repeated != count) {
      in_.fail(std::string(field.map) + ": the name \"" + escape_for_display(columns_.names[repeated]) +
               "\" appears twice");
    }
  }

  // Column after column into the list, each assigned to the endpoint it belongs to.
  void endpoints(std::uint64_t n, const EndpointFields& field, std::vector<EndpointInfo>& list) {
    // The first column goes into scratch before the list is touched. Every later column has the
    // same n, so value i always belongs to list[i].
    views(n, field.node_name, columns_.strings);
    if (!in_.ok()) return;
    resize_keeping(list, n, columns_.spare_endpoints);
    each(columns_.strings, list, [](EndpointInfo& e, std::string_view v) { e.node_name.assign(v); });
    views(n, field.node_namespace, columns_.strings);
    each(columns_.strings, list, [](EndpointInfo& e, std::string_view v) { e.node_namespace.assign(v); });
    views(n, field.topic_type, columns_.strings);
    each(columns_.strings, list, [](EndpointInfo& e, std::string_view v) { e.topic_type.assign(v); });
    // The number of enum members is passed as the column's limit; the cast below does no check of
    // its own.
    indices(n, kQosHistoryCount, field.history);
    each(columns_.bytes, list,
         [](EndpointInfo& e, std::uint8_t v) { e.qos_profile.history = static_cast<QosHistory>(v); });
    uint64s(n, field.depth);
    each(columns_.uint64s, list, [](EndpointInfo& e, std::uint64_t v) { e.qos_profile.depth = v; });
    indices(n, kQosReliabilityCount, field.reliability);
    each(columns_.bytes, list,
         [](EndpointInfo& e, std::uint8_t v) { e.qos_profile.reliability = static_cast<QosReliability>(v); });
    indices(n, kQosDurabilityCount, field.durability);
    each(columns_.bytes, list,
         [](EndpointInfo& e, std::uint8_t v) { e.qos_profile.durability = static_cast<QosDurability>(v); });
    durations(n, field.deadline_secs, field.deadline_nanos, list, &QosProfile::deadline);
    durations(n, field.lifespan_secs, field.lifespan_nanos, list, &QosProfile::lifespan);
    indices(n, kQosLivelinessCount, field.liveliness);
    each(columns_.bytes, list,
         [](EndpointInfo& e, std::uint8_t v) { e.qos_profile.liveliness = static_cast<QosLiveliness>(v); });
    durations(n, field.lease_secs, field.lease_nanos, list, &QosProfile::liveliness_lease_duration);
  }

  // Seconds and nanoseconds are separate columns, held in two vectors until both are read. Seconds
  // 1, 2 with nanoseconds 500, 0 give {1, 500} and {2, 0}. The member pointer lets one function
  // serve deadline, lifespan and lease.
  void durations(std::uint64_t n, std::string_view secs_field, std::string_view nanos_field,
                 std::vector<EndpointInfo>& list, Duration QosProfile::*member) {
    uint64s(n, secs_field);
    uint32s(n, nanos_field);
    if (!in_.ok()) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i].qos_profile.*member = Duration{columns_.uint64s[i], columns_.uint32s[i]};
    }
  }

  // Hands value i of a column that was read whole to entry i.
  template <class Values, class Entries, class Set>
  void each(const Values& values, Entries& entries, Set set) {
    // After a failure the column may be shorter than the list, so no value may be indexed.
    if (!in_.ok()) return;
    for (std::size_t i = 0; i < entries.size(); ++i) set(entries[i], values[i]);
  }

  void strings(std::uint64_t n, std::string_view field, std::vector<std::string>& out) {
    views(n, field, columns_.strings);
    if (!in_.ok()) return;
    resize_keeping(out, n, columns_.spare_strings);
    for (std::size_t i = 0; i < n; ++i) out[i].assign(columns_.strings[i]);
  }
  // Every string of a record is read through here, so this one call applies the UTF-8 rule to all
  // of them. The unpack functions append, so this helper and the three after it clear their vector
  // first.
  void views(std::uint64_t n, std::string_view field, std::vector<std::string_view>& out) {
    out.clear();
    unpack_string_view_column(in_, n, field, columns_.lengths, out, utf8_);
  }
  void indices(std::uint64_t n, unsigned count, std::string_view field) {
    columns_.bytes.clear();
    unpack_index_column(in_, n, count, field, columns_.bytes);
  }
  void uint64s(std::uint64_t n, std::string_view field) {
    columns_.uint64s.clear();
    unpack_uint64_column(in_, n, field, columns_.uint64s);
  }
  void uint32s(std::uint64_t n, std::string_view field) {
    columns_.uint32s.clear();
    unpack_uint32_column(in_, n, field, columns_.uint32s);
  }

  // A single value is stored as a column of one. The view returned points into the payload, not
  // into the scratch vector, so it outlives the next read; after a failure it is empty.
  std::string_view one_string(std::string_view field) {
    views(1, field, columns_.strings);
    return columns_.strings.empty() ? std::string_view() : columns_.strings[0];
  }
  // Returned by value because views() reuses `lengths` for the lengths of the strings that follow.
  std::uint64_t one_length(std::string_view field) {
    columns_.lengths.clear();
    unpack_length_column(in_, 1, field, columns_.lengths);
    return columns_.lengths.empty() ? 0 : columns_.lengths[0];
  }
  std::uint64_t one_uint64(std::string_view field) {
    uint64s(1, field);
    return columns_.uint64s.empty() ? 0 : columns_.uint64s[0];
  }
  std::uint8_t one_index(unsigned count, std::string_view field) {
    indices(1, count, field);
    return columns_.bytes.empty() ? 0 : columns_.bytes[0];
  }

  ByteReader in_;
  // Borrowed from the decoder, which must outlive this reader; that holds because decode() uses
  // the reader only as a temporary.
  RecordDecoder::Columns& columns_;
  Utf8 utf8_;
};

}  // namespace

namespace {

// Slot i holds the event of kind i from the start, so reading never switches
// a slot's alternative (which would drop its storage).
template <std::size_t... Kind>
void hold_each_kind(std::array<EventRecord, kEventKindCount>& records, std::index_sequence<Kind...>) {
  (records[Kind].event.template emplace<Kind>(), ...);
}

}  // namespace

RecordDecoder::RecordDecoder(Utf8 utf8) : utf8_(utf8) {
  // The sequence runs from 0 to 6, so slot 0 gets a Ping, slot 1 a NodeAdded, and so on.
  hold_each_kind(records_, std::make_index_sequence<kEventKindCount>{});
}

Result<EventRecord*, DecodeError> RecordDecoder::decode(std::span<const std::uint8_t> payload) {
  // The reader, with its position and error, is new for each payload; only the records and the
  // scratch columns carry over.
  return RecordReader(payload, columns_, utf8_).read(records_);
}

Result<EventRecord, DecodeError> decode_record(std::span<const std::uint8_t> payload) {
  RecordDecoder decoder;
  auto record = decoder.decode(payload);
  if (!record) return Unexpected{record.error()};
  // The record lives in the local decoder, so it is moved out before that is destroyed. The first
  // star opens the Result, the second follows the pointer.
  return std::move(**record);
}

}  // namespace vellumor
