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

// Names the bytes a read wants ("field: what"), for the message should they be
// missing. The text is put together only then, so a read that succeeds costs
// no string.
struct ReadLabel {
  ReadLabel(std::string_view what_) : what(what_) {}    // NOLINT
  ReadLabel(const char* what_) : what(what_) {}         // NOLINT
  ReadLabel(const std::string& what_) : what(what_) {}  // NOLINT
  ReadLabel(std::string_view field_, std::string_view what_) : field(field_), what(what_) {}
  [[nodiscard]] std::string text() const {
    return field.empty() ? std::string(what) : std::string(field) + ": " + std::string(what);
  }
  std::string_view field;
  std::string_view what;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool ok() const { return !failed_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - offset_; }
  [[nodiscard]] const DecodeError& error() const { return error_; }

  // Fails unless `count` more bytes are there; `what` names the bytes wanted.
  bool require(std::uint64_t count, const ReadLabel& what);

  std::uint8_t byte(const ReadLabel& what);
  std::uint64_t little_endian(unsigned width, const ReadLabel& what);
  std::span<const std::uint8_t> take(std::uint64_t count, const ReadLabel& what);

  // Records the failure at the current offset, unless one is already recorded.
  void fail(std::string message);
  // The same, for a fault in the byte just read.
  void reject_last_byte(std::string message);
  // The same, for a fault at an earlier `offset`.
  void fail_at(std::size_t offset, std::string message);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool failed_ = false;
  DecodeError error_;
};

}  // namespace vellumor
