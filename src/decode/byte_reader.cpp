/*
 * Records the first failure of a ByteReader with its offset. The other failure methods go through
 * fail and then move the offset back to the faulty byte.
 */
#include "decode/byte_reader.hpp"

#include <algorithm>

namespace vellumor {

bool ByteReader::require_failed(std::uint64_t count, const ReadLabel& what) {
  if (failed_) return false;
  fail(what.text() + " truncated (needs " + std::to_string(count) + " bytes, " + std::to_string(remaining()) +
       " remain)");
  return false;
}

void ByteReader::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  error_ = DecodeError{offset_, std::move(message)};
}

void ByteReader::reject_last_byte(std::string message) {
  if (failed_) return;
  fail(std::move(message));
  // The byte is already consumed: after reading byte 4 the offset is 5, and the error must name 4.
  if (error_.offset > 0) --error_.offset;
}

void ByteReader::fail_at(std::size_t offset, std::string message) {
  if (failed_) return;
  fail(std::move(message));
  error_.offset = std::min(offset, offset_);
}

}  // namespace vellumor
