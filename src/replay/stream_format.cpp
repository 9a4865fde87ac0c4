/*
 * Picks the stream's format from its first byte and, when that is '{', its fourth.
 */
#include "replay/stream_format.hpp"

namespace vellumor {

StreamFormat detect_format(std::string_view first_bytes, bool at_end) {
  if (first_bytes.empty()) return StreamFormat::Undecided;
  if (first_bytes[0] != '{') return StreamFormat::Binary;
  if (first_bytes.size() < 4) return at_end ? StreamFormat::JsonLines : StreamFormat::Undecided;
  // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative.
  return static_cast<unsigned char>(first_bytes[3]) >= 0x20 ? StreamFormat::JsonLines : StreamFormat::Binary;
}

}  // namespace vellumor
