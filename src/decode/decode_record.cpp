#include "decode/decode_record.hpp"

#include <string>
#include <vector>

#include "decode/byte_reader.hpp"
#include "decode/column_reader.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

// The names of a record's columns, as error messages give them; fixed texts,
// so reading a column builds no string.
struct MapFields {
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

struct EndpointFields {
  std::string_view node_name, node_namespace, topic_type, history, depth, reliability, durability,
      deadline_secs, deadline_nanos, lifespan_secs, lifespan_nanos, liveliness, lease_secs, lease_nanos;
};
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

// Reads the columns of one record in their fixed order. Reads after a failure
// yield nothing, so counts come out as zero and no later column allocates.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> payload) : in_(payload) {}

  Result<EventRecord, DecodeError> read() {
    EventRecord record;
    record.ts = one_uint64("ts");
    const std::uint8_t kind = one_index(kEventKindCount, "event kind");
    if (in_.ok()) record.event = read_event(kind);
    if (in_.ok() && in_.remaining() != 0) {
      in_.fail(std::to_string(in_.remaining()) + " bytes left over after the record's last column");
    }
    if (!in_.ok()) return Unexpected{in_.error()};
    return record;
  }

 private:
  GraphEvent read_event(std::uint8_t kind) {
    switch (kind) {
      case 1: return read_node_added();
      case 2: {
        NodeRemoved event;
        event.name = one_string("node_removed name");
        event.namespace_ = one_string("node_removed namespace");
        return event;
      }
      case 3: return read_topic_added();
      case 4: return TopicRemoved{one_string("topic_removed name")};
      case 5: {
        ServiceAdded event;
        event.name = one_string("service_added name");
        event.properties.types = strings(one_length("service_added types count"), "service_added types");
        return event;
      }
      case 6: return ServiceRemoved{one_string("service_removed name")};
      default: return Ping{};
    }
  }

  NodeAdded read_node_added() {
    NodeAdded event;
    event.name = one_string("node_added name");
    event.namespace_ = one_string("node_added namespace");
    event.properties.enclave = one_string("node_added enclave");
    event.properties.publishers = name_type_map(kPublishersMap);
    event.properties.subscribers = name_type_map(kSubscribersMap);
    event.properties.clients = name_type_map(kClientsMap);
    event.properties.services = name_type_map(kServicesMap);
    return event;
  }

  TopicAdded read_topic_added() {
    TopicAdded event;
    event.name = one_string("topic_added name");
    event.properties.types = strings(one_length("topic_added types count"), "topic_added types");
    event.properties.publishers = endpoints(one_length("topic_added publishers count"), kPublisherFields);
    event.properties.subscribers = endpoints(one_length("topic_added subscribers count"), kSubscriberFields);
    return event;
  }

  NameTypeMap name_type_map(const MapFields& field) {
    const std::uint64_t count = one_length(field.count);
    std::vector<std::string> names = strings(count, field.names);
    std::vector<std::string> types = strings(count, field.types);
    NameTypeMap map;
    if (!in_.ok()) return map;
    map.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (map.contains(names[i])) {
        in_.fail(std::string(field.map) + ": the name \"" + escape_for_display(names[i]) +
                 "\" appears twice");
        return map;
      }
      map.insert_or_assign(std::move(names[i]), std::move(types[i]));
    }
    return map;
  }

  std::vector<EndpointInfo> endpoints(std::uint64_t n, const EndpointFields& field) {
    std::vector<std::string> node_names = strings(n, field.node_name);
    std::vector<std::string> node_namespaces = strings(n, field.node_namespace);
    std::vector<std::string> topic_types = strings(n, field.topic_type);
    const std::vector<std::uint8_t> history = indices(n, kQosHistoryCount, field.history);
    const std::vector<std::uint64_t> depth = uint64s(n, field.depth);
    const std::vector<std::uint8_t> reliability = indices(n, kQosReliabilityCount, field.reliability);
    const std::vector<std::uint8_t> durability = indices(n, kQosDurabilityCount, field.durability);
    const std::vector<std::uint64_t> deadline_secs = uint64s(n, field.deadline_secs);
    const std::vector<std::uint32_t> deadline_nanos = uint32s(n, field.deadline_nanos);
    const std::vector<std::uint64_t> lifespan_secs = uint64s(n, field.lifespan_secs);
    const std::vector<std::uint32_t> lifespan_nanos = uint32s(n, field.lifespan_nanos);
    const std::vector<std::uint8_t> liveliness = indices(n, kQosLivelinessCount, field.liveliness);
    const std::vector<std::uint64_t> lease_secs = uint64s(n, field.lease_secs);
    const std::vector<std::uint32_t> lease_nanos = uint32s(n, field.lease_nanos);
    std::vector<EndpointInfo> list;
    if (!in_.ok()) return list;
    list.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      EndpointInfo& endpoint = list.emplace_back();
      endpoint.node_name = std::move(node_names[i]);
      endpoint.node_namespace = std::move(node_namespaces[i]);
      endpoint.topic_type = std::move(topic_types[i]);
      QosProfile& qos = endpoint.qos_profile;
      qos.history = static_cast<QosHistory>(history[i]);
      qos.depth = depth[i];
      qos.reliability = static_cast<QosReliability>(reliability[i]);
      qos.durability = static_cast<QosDurability>(durability[i]);
      qos.deadline = Duration{deadline_secs[i], deadline_nanos[i]};
      qos.lifespan = Duration{lifespan_secs[i], lifespan_nanos[i]};
      qos.liveliness = static_cast<QosLiveliness>(liveliness[i]);
      qos.liveliness_lease_duration = Duration{lease_secs[i], lease_nanos[i]};
    }
    return list;
  }

  std::vector<std::string> strings(std::uint64_t n, std::string_view field) {
    std::vector<std::string> values;
    unpack_string_column(in_, n, field, values);
    return values;
  }
  std::vector<std::uint8_t> indices(std::uint64_t n, unsigned count, std::string_view field) {
    std::vector<std::uint8_t> values;
    unpack_index_column(in_, n, count, field, values);
    return values;
  }
  std::vector<std::uint64_t> uint64s(std::uint64_t n, std::string_view field) {
    std::vector<std::uint64_t> values;
    unpack_uint64_column(in_, n, field, values);
    return values;
  }
  std::vector<std::uint32_t> uint32s(std::uint64_t n, std::string_view field) {
    std::vector<std::uint32_t> values;
    unpack_uint32_column(in_, n, field, values);
    return values;
  }

  std::string one_string(std::string_view field) {
    std::vector<std::string> values = strings(1, field);
    return values.empty() ? std::string() : std::move(values[0]);
  }
  std::uint64_t one_length(std::string_view field) {
    std::vector<std::uint64_t> values;
    unpack_length_column(in_, 1, field, values);
    return values.empty() ? 0 : values[0];
  }
  std::uint64_t one_uint64(std::string_view field) {
    std::vector<std::uint64_t> values = uint64s(1, field);
    return values.empty() ? 0 : values[0];
  }
  std::uint8_t one_index(unsigned count, std::string_view field) {
    std::vector<std::uint8_t> values = indices(1, count, field);
    return values.empty() ? 0 : values[0];
  }

  ByteReader in_;
};

}  // namespace

Result<EventRecord, DecodeError> decode_record(std::span<const std::uint8_t> payload) {
  return RecordReader(payload).read();
}

}  // namespace vellumor
