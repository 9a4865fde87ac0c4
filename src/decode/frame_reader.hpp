#pragma once
// Cuts a stream of binary records into payloads: each record is a 4-byte
// little-endian length and that many bytes.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode/decode_error.hpp"
#include "util/result.hpp"

namespace vellumor {

class FrameReader {
 public:
  explicit FrameReader(std::FILE* in) : in_(in) {}

  // The next record's payload into `payload`: true when one was read, false at
  // the end of the stream between two records. An end inside a record is an
  // error whose offset is counted from the start of the stream.
  Result<bool, DecodeError> next(std::vector<std::uint8_t>& payload);

  // Where the last record's length field begins in the stream, and its number
  // counting from 1.
  [[nodiscard]] std::uint64_t record_offset() const { return record_offset_; }
  [[nodiscard]] std::uint64_t record_number() const { return record_number_; }

 private:
  std::size_t read(std::uint8_t* into, std::size_t count);
  [[nodiscard]] DecodeError failure(std::string message) const;

  std::FILE* in_;
  std::uint64_t offset_ = 0;
  std::uint64_t record_offset_ = 0;
  std::uint64_t record_number_ = 0;
};

}  // namespace vellumor
