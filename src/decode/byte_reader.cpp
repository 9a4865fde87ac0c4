#include "decode/byte_reader.hpp"

#include <algorithm>

namespace vellumor {

bool ByteReader::require(std::uint64_t count, const ReadLabel& what) {
  if (failed_) return false;
  if (count <= remaining()) return true;
  fail(what.text() + " truncated (needs " + std::to_string(count) + " bytes, " + std::to_string(remaining()) +
       " remain)");
  return false;
}

std::uint8_t ByteReader::byte(const ReadLabel& what) {
  if (!require(1, what)) return 0;
  return bytes_[offset_++];
}

std::uint64_t ByteReader::little_endian(unsigned width, const ReadLabel& what) {
  if (!require(width, what)) return 0;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{bytes_[offset_ + i]} << (8 * i);
  offset_ += width;
  return value;
}

std::span<const std::uint8_t> ByteReader::take(std::uint64_t count, const ReadLabel& what) {
  if (!require(count, what)) return {};
  std::span<const std::uint8_t> taken = bytes_.subspan(offset_, count);
  offset_ += count;
  return taken;
}

void ByteReader::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  error_ = DecodeError{offset_, std::move(message)};
}

void ByteReader::reject_last_byte(std::string message) {
  if (failed_) return;
  fail(std::move(message));
  if (error_.offset > 0) --error_.offset;
}

void ByteReader::fail_at(std::size_t offset, std::string message) {
  if (failed_) return;
  fail(std::move(message));
  error_.offset = std::min(offset, offset_);
}

}  // namespace vellumor
