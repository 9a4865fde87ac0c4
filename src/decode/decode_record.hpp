#pragma once
// Reads one binary record back into the EventRecord it was written from.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decode/column_reader.hpp"
#include "decode/decode_error.hpp"
#include "diff/event.hpp"
#include "util/result.hpp"

namespace vellumor {

// Decodes records one after another into storage it keeps: one record of each
// kind, and room for the columns. Once it has seen records of a shape,
// decoding another of that shape allocates nothing, which is what replaying
// a long recording needs.
class RecordDecoder {
 public:
  // Strings must be UTF-8 unless `utf8` trusts them (Utf8::Trusted: for bytes we encoded ourselves).
  explicit RecordDecoder(Utf8 utf8 = Utf8::Required);

  // The record in `payload` (one record's bytes without its 4-byte length;
  // bytes left over are an error too). It lives in the decoder and is valid
  // until the next call; a caller may move or swap its contents out, and the
  // decoder reuses whatever storage it is given back.
  Result<EventRecord*, DecodeError> decode(std::span<const std::uint8_t> payload);

  // Room for one record's columns between two reads, and the list entries a
  // shorter list gave up (with their strings' storage), for a longer one.
  struct Columns {
    std::vector<std::uint64_t> lengths;
    std::vector<std::string_view> names;
    std::vector<std::string_view> types;
    std::vector<std::string_view> strings;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> uint64s;
    std::vector<std::uint32_t> uint32s;
    std::vector<std::string> spare_strings;
    std::vector<EndpointInfo> spare_endpoints;
    std::vector<NameTypeMap::Entry> spare_map_entries;
  };

 private:
  std::array<EventRecord, kEventKindCount> records_;  // the one of each kind, by kind index
  Columns columns_;
  Utf8 utf8_;
};

// One record on its own, in storage of its own.
Result<EventRecord, DecodeError> decode_record(std::span<const std::uint8_t> payload);

}  // namespace vellumor
