#pragma once
// Cuts one record off the front of a stream's bytes, in either format: what a
// replay and the store both read streams with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decode/decode_record.hpp"
#include "diff/event.hpp"
#include "replay/stream_format.hpp"

namespace vellumor {

// What the bytes at the front of a stream hold.
struct RecordStep {
  enum Kind { Record, Blank, NeedMore, Torn, Bad } kind = NeedMore;
  std::size_t next = 0;            // bytes taken: the record or blank line with its framing
  EventRecord* record = nullptr;   // in the reader, for a Record: valid until its next read
  std::uint64_t fault_offset = 0;  // for Torn and Bad, from the front of the bytes given
  std::string message;
};

class RecordReader {
 public:
  // `bytes` start at a record's first byte; `at_end` says no more will follow,
  // which turns a record cut short into Torn rather than NeedMore. A JSON line
  // without its line feed that parses is a record at the end, Torn otherwise.
  RecordStep read(std::string_view bytes, StreamFormat format, bool at_end);

 private:
  RecordStep read_json_line(std::string_view bytes, bool at_end);
  RecordStep read_binary(std::string_view bytes, bool at_end);

  RecordDecoder binary_;
  EventRecord json_;
};

}  // namespace vellumor
