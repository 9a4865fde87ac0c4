/*
 * Turns lists of event records into the byte streams that the replay tests read, and builds the
 * endpoints and node properties those records carry. stream_of() picks the format, so a test can
 * run the same records through either one. JSON records end in a newline, while binary records
 * stand behind a length prefix.
 */
#pragma once
// Streams of records in both formats, for the replay tests.

#include <cstdint>
#include <string>
#include <vector>

#include "diff/event.hpp"
#include "encode/binary_encoder.hpp"
#include "encode/json.hpp"

namespace vellumor::testing {

enum class Format { Json, Binary };

inline std::string json_stream(const std::vector<EventRecord>& records) {
  std::string stream;
  for (const EventRecord& record : records) {
    encode_json(record, stream);
    stream += '\n';
  }
  return stream;
}

inline std::string binary_stream(const std::vector<EventRecord>& records) {
  BinaryEncoder encoder;
  std::string stream;
  for (const EventRecord& record : records) {
    const auto bytes = encoder.encode_binary(record);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // The length goes out as four bytes, lowest first: 123 becomes 7B 00 00 00, so such a record
    // begins with '{'.
    for (int i = 0; i < 4; ++i) stream += static_cast<char>(length >> (8 * i));
    stream.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return stream;
}

inline std::string stream_of(Format format, const std::vector<EventRecord>& records) {
  return format == Format::Json ? json_stream(records) : binary_stream(records);
}

// The QoS values differ from field to field and reach the largest 64-bit number of seconds, so a
// value lost, swapped or narrowed on the way through a format shows up in a comparison.
inline EndpointInfo endpoint(std::string node, std::string type, std::uint64_t depth) {
  EndpointInfo e{std::move(node), "/demo", std::move(type), {}};
  e.qos_profile = QosProfile{QosHistory::KeepLast,
                             depth,
                             QosReliability::BestEffort,
                             QosDurability::TransientLocal,
                             Duration{1, 500},
                             Duration{0, 7},
                             QosLiveliness::ManualByTopic,
                             Duration{18446744073709551615ULL, 999999999}};
  return e;
}

inline NodeProperties node_properties(std::string enclave, std::string publishes = {}) {
  NodeProperties properties;
  properties.enclave = std::move(enclave);
  // An empty topic name leaves the publishers empty, while the service below is always added.
  if (!publishes.empty()) properties.publishers.insert_or_assign(std::move(publishes), "std_msgs/msg/String");
  properties.services.insert_or_assign("/demo/talker/list_parameters", "rcl_interfaces/srv/ListParameters");
  return properties;
}

}  // namespace vellumor::testing
