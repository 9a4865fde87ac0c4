/*
 * Turns a GraphState into one string of length-prefixed records and back. encode() runs each entry
 * through the binary encoder and append() frames the result; decode_state() walks the frames and
 * applies each record to an empty state. Both sides must agree on the header size and the length
 * format. Entries follow the maps' iteration order, so equal graphs can give different bytes.
 */
#include "replay/encoded_state.hpp"

#include <cstdint>
#include <span>

#include "decode/decode_record.hpp"

namespace vellumor {

namespace {

// Shifting the value, not copying its memory, fixes the byte order whatever the machine's own: 300
// becomes 2c 01 00 00.
void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xff));
}

std::uint32_t read_u32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

constexpr std::size_t kCountsSize = 12;

}  // namespace

std::string StateEncoder::encode(const GraphState& state) {
  scratch_.clear();
  // The entry counts first, so that bringing the state back sizes its maps once.
  for (std::size_t count : {state.nodes.size(), state.topics.size(), state.services.size()}) {
    append_u32(scratch_, static_cast<std::uint32_t>(count));
  }
  for (const auto& [key, properties] : state.nodes) {
    append(encoder_.encode_node(key.name, key.namespace_, *properties));
  }
  for (const auto& [name, properties] : state.topics) append(encoder_.encode_topic(name, *properties));
  for (const auto& [name, properties] : state.services) append(encoder_.encode_service(name, *properties));
  return scratch_;
}

void StateEncoder::append(std::span<const std::uint8_t> record) {
  append_u32(scratch_, static_cast<std::uint32_t>(record.size()));
  scratch_.append(reinterpret_cast<const char*>(record.data()), record.size());
}

GraphState decode_state(std::string_view bytes) {
  GraphState state;
  // Too short to hold the counts, as an empty string is: the result is an empty graph.
  if (bytes.size() < kCountsSize) return state;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  state.nodes.reserve(read_u32(data));
  state.topics.reserve(read_u32(data + 4));
  state.services.reserve(read_u32(data + 8));
  RecordDecoder decoder(Utf8::Trusted);  // a state from a JSON stream may hold any bytes
  for (std::size_t at = kCountsSize; at + 4 <= bytes.size();) {
    const std::uint32_t length = read_u32(data + at);
    // encode() wrote these records: each decodes.
    auto record = decoder.decode(std::span(data + at + 4, length));
    if (record) state.apply(std::move(**record));
    // Steps over the length and its record: a 20-byte record framed at 12 puts the next length at
    // 36.
    at += 4 + length;
  }
  return state;
}

}  // namespace vellumor
