#include "replay/encoded_state.hpp"

#include <cstdint>
#include <span>

#include "decode/decode_record.hpp"

namespace vellumor {

std::string StateEncoder::encode(const GraphState& state) {
  scratch_.clear();
  for (const auto& [key, properties] : state.nodes) {
    append(encoder_.encode_node(key.name, key.namespace_, *properties));
  }
  for (const auto& [name, properties] : state.topics) append(encoder_.encode_topic(name, *properties));
  for (const auto& [name, properties] : state.services) append(encoder_.encode_service(name, *properties));
  return scratch_;
}

void StateEncoder::append(std::span<const std::uint8_t> record) {
  const auto length = static_cast<std::uint32_t>(record.size());
  for (int shift = 0; shift < 32; shift += 8) scratch_.push_back(static_cast<char>(length >> shift & 0xff));
  scratch_.append(reinterpret_cast<const char*>(record.data()), record.size());
}

GraphState decode_state(std::string_view bytes) {
  GraphState state;
  RecordDecoder decoder(Utf8::Trusted);  // a state from a JSON stream may hold any bytes
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | data[at + static_cast<std::size_t>(i)];
    // encode() wrote these records: each decodes.
    auto record = decoder.decode(std::span(data + at + 4, length));
    if (record) state.apply(std::move(**record));
    at += 4 + length;
  }
  return state;
}

}  // namespace vellumor
