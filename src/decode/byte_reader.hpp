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
  // (The reads are inline: a replay makes tens of them per record.)
  bool require(std::uint64_t count, const ReadLabel& what) {
    if (!failed_ && count <= remaining()) return true;
    return require_failed(count, what);
  }

  std::uint8_t byte(const ReadLabel& what) {
    if (!require(1, what)) return 0;
    return bytes_[offset_++];
  }
  std::uint64_t little_endian(unsigned width, const ReadLabel& what) {
    if (!require(width, what)) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{bytes_[offset_ + i]} << (8 * i);
    offset_ += width;
    return value;
  }
  std::span<const std::uint8_t> take(std::uint64_t count, const ReadLabel& what) {
    if (!require(count, what)) return {};
    std::span<const std::uint8_t> taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  // Records the failure at the current offset, unless one is already recorded.
  void fail(std::string message);
  // The same, for a fault in the byte just read.
  void reject_last_byte(std::string message);
  // The same, for a fault at an earlier `offset`.
  void fail_at(std::size_t offset, std::string message);

 private:
  bool require_failed(std::uint64_t count, const ReadLabel& what);

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool failed_ = false;
  DecodeError error_;
};

}  // namespace vellumor
