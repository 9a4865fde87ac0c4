#pragma once
// A graph kept as bytes: the binary records that add each of its entries. Keeping one costs an
// encode and shares nothing with the state it was taken from, so the live state goes on writing
// its entries in place; bringing it back decodes the records.

#include <string>
#include <string_view>

#include "encode/binary_encoder.hpp"
#include "replay/graph_state.hpp"

namespace vellumor {

class StateEncoder {
 public:
  // The state's entry counts (nodes, topics, services), then its records, each after its length
  // (all 4-byte little-endian), in storage of their own.
  std::string encode(const GraphState& state);

 private:
  void append(std::span<const std::uint8_t> record);

  BinaryEncoder encoder_;
  std::string scratch_;  // reused: the result is copied out once, at its final size
};

// The graph that encode() was given. The bytes come from encode(), so they are whole and valid.
GraphState decode_state(std::string_view bytes);

}  // namespace vellumor
