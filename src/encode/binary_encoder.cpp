/*
 * Packs one event at a time into a record laid out by column. Each encode call has three stages:
 * start() empties the output and pushes the timestamp and kind, the push functions spread the
 * event's values over the columns, and finish() writes the columns out. The columns are members
 * used again for the next record, and nothing here clears them, so the code relies on write() to
 * leave them empty. The order of writing is the format and must match the decoder's order of
 * reading.
 */
#include "encode/binary_encoder.hpp"

#include <type_traits>
#include <variant>

#include "util/buffer_release.hpp"

namespace vellumor {
namespace {

// The kind indices of the records that add entries.
constexpr std::uint8_t kNodeAdded = 1;
constexpr std::uint8_t kTopicAdded = 3;
constexpr std::uint8_t kServiceAdded = 5;
// These checks tie the numbers to the variant: if its alternatives are reordered, the build stops
// here instead of giving records the wrong kind.
static_assert(std::is_same_v<std::variant_alternative_t<kNodeAdded, GraphEvent>, NodeAdded>);
static_assert(std::is_same_v<std::variant_alternative_t<kTopicAdded, GraphEvent>, TopicAdded>);
static_assert(std::is_same_v<std::variant_alternative_t<kServiceAdded, GraphEvent>, ServiceAdded>);

// The enumerator's value itself goes into the record, so renumbering an enum changes the format.
template <class Enum>
std::uint8_t index_of(Enum member) {
  return static_cast<std::uint8_t>(member);
}

}  // namespace

// The visit picks the push overload by the event's type, and the kind comes from the same event,
// so the columns filled are the ones that write_all() visits.
std::span<const std::uint8_t> BinaryEncoder::encode_binary(const EventRecord& record) {
  start(record.ts, kind_index(record.event));
  std::visit([this](const auto& event) { this->push(event); }, record.event);
  return finish(kind_index(record.event));
}

// Gives the bytes that encode_binary() would give for a NodeAdded with timestamp 0, but needs no
// event built, so the name and properties are not copied into one first.
std::span<const std::uint8_t> BinaryEncoder::encode_node(std::string_view name, std::string_view namespace_,
                                                         const NodeProperties& properties) {
  start(0, kNodeAdded);
  push_node(name, namespace_, properties);
  return finish(kNodeAdded);
}

std::span<const std::uint8_t> BinaryEncoder::encode_topic(std::string_view name,
                                                          const TopicProperties& properties) {
  start(0, kTopicAdded);
  push_topic(name, properties);
  return finish(kTopicAdded);
}

std::span<const std::uint8_t> BinaryEncoder::encode_service(std::string_view name,
                                                            const ServiceProperties& properties) {
  start(0, kServiceAdded);
  push_service(name, properties);
  return finish(kServiceAdded);
}

// The span returned for the previous record is no longer valid after this.
void BinaryEncoder::start(std::uint64_t ts, std::uint8_t kind) {
  // The previous record's bytes are no longer needed: its storage may go if it grew.
  out_.clear();
  release_if_grown(out_);
  ts_.push(ts);
  kind_.push(kind);
}

// The span views the encoder's own buffer, so the caller must use or copy the bytes before the
// next encode call.
std::span<const std::uint8_t> BinaryEncoder::finish(std::uint8_t kind) {
  write_all(kind);
  return out_;
}

void BinaryEncoder::push(const NodeAdded& event) {
  push_node(event.name, event.namespace_, event.properties);
}

// Shared by the event path and encode_node(), which keeps their bytes alike. The order of pushes
// to different columns does not matter here; write_all() alone decides the order in the record.
void BinaryEncoder::push_node(std::string_view name, std::string_view namespace_,
                              const NodeProperties& properties) {
  node_added_name_.push(name);
  node_added_namespace_.push(namespace_);
  node_added_enclave_.push(properties.enclave);
  push(properties.publishers, node_added_publishers_);
  push(properties.subscribers, node_added_subscribers_);
  push(properties.clients, node_added_clients_);
  push(properties.services, node_added_services_);
}

void BinaryEncoder::push(const NodeRemoved& event) {
  node_removed_name_.push(event.name);
  node_removed_namespace_.push(event.namespace_);
}

void BinaryEncoder::push(const TopicAdded& event) { push_topic(event.name, event.properties); }

void BinaryEncoder::push_topic(std::string_view name, const TopicProperties& properties) {
  topic_added_name_.push(name);
  push(properties.types, topic_added_types_);
  push(properties.publishers, topic_added_publisher_count_, topic_added_publishers_);
  push(properties.subscribers, topic_added_subscriber_count_, topic_added_subscribers_);
}

void BinaryEncoder::push(const TopicRemoved& event) { topic_removed_name_.push(event.name); }

void BinaryEncoder::push(const ServiceAdded& event) { push_service(event.name, event.properties); }

void BinaryEncoder::push_service(std::string_view name, const ServiceProperties& properties) {
  service_added_name_.push(name);
  push(properties.types, service_added_types_);
}

void BinaryEncoder::push(const ServiceRemoved& event) { service_removed_name_.push(event.name); }

// Name and type are pushed together, so position i in both columns is the same entry. A map of a
// to x and b to y gives the count 2, the names a, b and the types x, y. An empty map still pushes
// its count, 0, which the decoder reads in any case.
void BinaryEncoder::push(const NameTypeMap& map, MapColumns& columns) {
  columns.count.push(map.size());
  columns.names.reserve(map.size());
  columns.types.reserve(map.size());
  for (const auto& entry : map) {
    columns.names.push(entry.key);
    columns.types.push(entry.value);
  }
}

void BinaryEncoder::push(const std::vector<std::string>& list, ListColumns& columns) {
  columns.count.push(list.size());
  columns.elements.reserve(list.size());
  for (const std::string& element : list) columns.elements.push(element);
}

// The count is a column apart from the endpoint columns, so the caller passes the one for its
// list. Each endpoint then adds exactly one value to every column; a skipped push would shift
// later values to the wrong endpoint.
void BinaryEncoder::push(const std::vector<EndpointInfo>& endpoints, LengthColumn& count,
                         EndpointColumns& c) {
  const std::size_t n = endpoints.size();
  count.push(n);
  c.node_name.reserve(n);
  c.node_namespace.reserve(n);
  c.topic_type.reserve(n);
  c.history.reserve(n);
  c.depth.reserve(n);
  c.reliability.reserve(n);
  c.durability.reserve(n);
  c.deadline_secs.reserve(n);
  c.deadline_nanos.reserve(n);
  c.lifespan_secs.reserve(n);
  c.lifespan_nanos.reserve(n);
  c.liveliness.reserve(n);
  c.lease_secs.reserve(n);
  c.lease_nanos.reserve(n);
  for (const EndpointInfo& endpoint : endpoints) {
    const QosProfile& qos = endpoint.qos_profile;
    c.node_name.push(endpoint.node_name);
    c.node_namespace.push(endpoint.node_namespace);
    c.topic_type.push(endpoint.topic_type);
    c.history.push(index_of(qos.history));
    c.depth.push(qos.depth);
    c.reliability.push(index_of(qos.reliability));
    c.durability.push(index_of(qos.durability));
    // A duration is split into seconds and nanoseconds, which the decoder joins again by position.
    c.deadline_secs.push(qos.deadline.secs);
    c.deadline_nanos.push(qos.deadline.nanos);
    c.lifespan_secs.push(qos.lifespan.secs);
    c.lifespan_nanos.push(qos.lifespan.nanos);
    c.liveliness.push(index_of(qos.liveliness));
    c.lease_secs.push(qos.liveliness_lease_duration.secs);
    c.lease_nanos.push(qos.liveliness_lease_duration.nanos);
  }
}

// This order is part of the format: the decoder's endpoints() reads the same columns one by one,
// and nothing in the record names them.
void BinaryEncoder::write(EndpointColumns& c, ByteBuffer& out) {
  c.node_name.write(out);
  c.node_namespace.write(out);
  c.topic_type.write(out);
  c.history.write(out);
  c.depth.write(out);
  c.reliability.write(out);
  c.durability.write(out);
  c.deadline_secs.write(out);
  c.deadline_nanos.write(out);
  c.lifespan_secs.write(out);
  c.lifespan_nanos.write(out);
  c.liveliness.write(out);
  c.lease_secs.write(out);
  c.lease_nanos.write(out);
}

void BinaryEncoder::write(MapColumns& columns, ByteBuffer& out) {
  // The count goes first because the decoder must know how many names and types to read.
  columns.count.write(out);
  columns.names.write(out);
  columns.types.write(out);
}

void BinaryEncoder::write(ListColumns& columns, ByteBuffer& out) {
  columns.count.write(out);
  columns.elements.write(out);
}

// The columns in their fixed order. Those of other kinds are empty and would
// write nothing, so only the record's own kind is visited.
void BinaryEncoder::write_all(std::size_t kind) {
  ts_.write(out_);
  // The kind comes before the columns it selects, since the decoder cannot tell what follows
  // without it.
  kind_.write(out_);
  switch (kind) {
    case 1:
      node_added_name_.write(out_);
      node_added_namespace_.write(out_);
      node_added_enclave_.write(out_);
      write(node_added_publishers_, out_);
      write(node_added_subscribers_, out_);
      write(node_added_clients_, out_);
      write(node_added_services_, out_);
      break;
    case 2:
      node_removed_name_.write(out_);
      node_removed_namespace_.write(out_);
      break;
    case 3:
      topic_added_name_.write(out_);
      write(topic_added_types_, out_);
      // Each count stands directly before its endpoint columns, so the publishers are complete
      // before the subscribers' count begins.
      topic_added_publisher_count_.write(out_);
      write(topic_added_publishers_, out_);
      topic_added_subscriber_count_.write(out_);
      write(topic_added_subscribers_, out_);
      break;
    case 4: topic_removed_name_.write(out_); break;
    case 5:
      service_added_name_.write(out_);
      write(service_added_types_, out_);
      break;
    case 6: service_removed_name_.write(out_); break;
    // A ping ends after the timestamp and kind.
    default: break;
  }
}

}  // namespace vellumor
