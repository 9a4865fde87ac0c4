/*
 * Turns fuzz bytes into one complete record: record() draws a timestamp and a kind, then the
 * private helpers draw the strings, lists, maps and QoS values that kind needs. Every draw
 * advances the one shared provider, so the order of the calls decides which bytes land in which
 * field, and reordering them changes what a saved input means. Strings are repaired only after
 * they are drawn, so two builders over the same bytes consume them alike whichever way valid_utf8
 * is set.
 */
#pragma once
// An EventRecord of any kind and content, drawn from fuzz bytes. With
// `valid_utf8` every string is repaired the way the agent repairs what the
// client library hands it; without it strings are raw bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diff/event.hpp"
#include "util/utf8.hpp"

namespace vellumor::fuzz {

class RecordBuilder {
 public:
  // Keeps a reference to the provider, which must outlive the builder.
  RecordBuilder(FuzzedDataProvider& in, bool valid_utf8) : in_(in), valid_utf8_(valid_utf8) {}

  EventRecord record() {
    EventRecord record;
    record.ts = in_.ConsumeIntegral<std::uint64_t>();
    // An exhausted provider returns the low end of a range, so empty input gives a Ping with ts 0.
    switch (in_.ConsumeIntegralInRange<int>(0, kEventKindCount - 1)) {
      case 0: record.event = Ping{}; break;
      // Braces evaluate their elements left to right, which fixes the draw order; a call with
      // parentheses would not.
      case 1: record.event = NodeAdded{text(), text(), node_properties()}; break;
      case 2: record.event = NodeRemoved{text(), text()}; break;
      case 3: record.event = TopicAdded{text(), topic_properties()}; break;
      case 4: record.event = TopicRemoved{text()}; break;
      case 5: record.event = ServiceAdded{text(), ServiceProperties{texts()}}; break;
      default: record.event = ServiceRemoved{text()}; break;
    }
    return record;
  }

 private:
  static constexpr std::size_t kMaxElements = 8;

  std::string text() {
    std::string bytes = in_.ConsumeRandomLengthString(300);
    return valid_utf8_ ? repair_utf8(bytes) : bytes;
  }

  std::size_t count() { return in_.ConsumeIntegralInRange<std::size_t>(0, kMaxElements); }

  std::vector<std::string> texts() {
    std::vector<std::string> list(count());
    for (auto& element : list) element = text();
    return list;
  }

  NameTypeMap name_types() {
    NameTypeMap map;
    // A name drawn twice keeps only its later types, so the map can end up smaller than the count
    // drawn.
    for (std::size_t n = count(); n > 0; --n) {
      std::string name = text();
      map.insert_or_assign(std::move(name), text());
    }
    return map;
  }

  NodeProperties node_properties() {
    NodeProperties properties;
    properties.enclave = text();
    properties.publishers = name_types();
    properties.subscribers = name_types();
    properties.clients = name_types();
    properties.services = name_types();
    return properties;
  }

  // Needs enumerators numbered from 0 without gaps and members of at least 1: 3 members give 0 to
  // 2, while 0 would wrap around in members - 1.
  template <class Enum>
  Enum policy(std::size_t members) {
    return static_cast<Enum>(in_.ConsumeIntegralInRange<std::size_t>(0, members - 1));
  }

  Duration duration() {
    Duration duration;
    duration.secs = in_.ConsumeIntegral<std::uint64_t>();
    // Any 32-bit value, so nanos may exceed a full second.
    duration.nanos = in_.ConsumeIntegral<std::uint32_t>();
    return duration;
  }

  EndpointInfo endpoint() {
    EndpointInfo endpoint;
    endpoint.node_name = text();
    endpoint.node_namespace = text();
    endpoint.topic_type = text();
    QosProfile& qos = endpoint.qos_profile;
    qos.history = policy<QosHistory>(kQosHistoryCount);
    qos.depth = in_.ConsumeIntegral<std::uint64_t>();
    qos.reliability = policy<QosReliability>(kQosReliabilityCount);
    qos.durability = policy<QosDurability>(kQosDurabilityCount);
    qos.deadline = duration();
    qos.lifespan = duration();
    qos.liveliness = policy<QosLiveliness>(kQosLivelinessCount);
    qos.liveliness_lease_duration = duration();
    return endpoint;
  }

  std::vector<EndpointInfo> endpoints() {
    std::vector<EndpointInfo> list(count());
    for (auto& element : list) element = endpoint();
    return list;
  }

  TopicProperties topic_properties() {
    TopicProperties properties;
    properties.types = texts();
    properties.publishers = endpoints();
    properties.subscribers = endpoints();
    return properties;
  }

  FuzzedDataProvider& in_;
  bool valid_utf8_;
};

}  // namespace vellumor::fuzz
