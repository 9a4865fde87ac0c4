#pragma once
// Reads a record's bytes front to back, checking every read against what is
// left. The first failure sticks: later reads yield zeros and nothing, so a
// decoder can run on to a checkpoint without ever leaving the buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "decode/decode_error.hpp"

namespace vellumor {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool ok() const { return !failed_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - offset_; }
  [[nodiscard]] const DecodeError& error() const { return error_; }

  // Fails unless `count` more bytes are there; `what` names the bytes wanted.
  bool require(std::uint64_t count, std::string_view what);

  std::uint8_t byte(std::string_view what);
  std::uint64_t little_endian(unsigned width, std::string_view what);
  std::span<const std::uint8_t> take(std::uint64_t count, std::string_view what);

  // Records the failure at the current offset, unless one is already recorded.
  void fail(std::string message);
  // The same, for a fault in the byte just read.
  void reject_last_byte(std::string message);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool failed_ = false;
  DecodeError error_;
};

}  // namespace vellumor
