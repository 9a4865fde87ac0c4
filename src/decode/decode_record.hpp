#pragma once
// Reads one binary record back into the EventRecord it was written from.

#include <cstdint>
#include <span>

#include "decode/decode_error.hpp"
#include "diff/event.hpp"
#include "util/result.hpp"

namespace vellumor {

// `payload` is one record's bytes without its 4-byte length. Every byte must
// belong to the record: bytes left over are an error too.
Result<EventRecord, DecodeError> decode_record(std::span<const std::uint8_t> payload);

}  // namespace vellumor
