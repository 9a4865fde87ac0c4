/*
 * Splits a stream into length-prefixed payloads, one for each call of next(). All bytes pass
 * through read(), which advances the offset, so error positions and record starts come from one
 * count. The caller's buffer is refilled on each call, and after an error it may hold part of a
 * payload.
 */
#include "decode/frame_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace vellumor {
namespace {

// The payload grows only as its bytes arrive, so a length field that claims
// more than the stream holds costs at most one chunk.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

}  // namespace

std::size_t FrameReader::read(std::uint8_t* into, std::size_t count) {
  const std::size_t got = std::fread(into, 1, count, in_);
  offset_ += got;
  return got;
}

DecodeError FrameReader::failure(std::string message) const {
  if (std::ferror(in_)) message += std::string(": read error: ") + std::strerror(errno);
  return DecodeError{static_cast<std::size_t>(offset_), std::move(message)};
}

Result<bool, DecodeError> FrameReader::next(std::vector<std::uint8_t>& payload) {
  payload.clear();
  record_offset_ = offset_;
  ++record_number_;
  std::uint8_t prefix[4];
  const std::size_t prefix_read = read(prefix, sizeof prefix);
  // A clean end needs both no bytes and no read error; one to three bytes are a cut-off length.
  if (prefix_read == 0 && !std::ferror(in_)) return false;
  if (prefix_read < sizeof prefix) {
    return Unexpected{
        failure("the stream ends inside the 4-byte length (" + std::to_string(prefix_read) + " of 4 bytes)")};
  }
  // The bytes 2C 01 00 00 give 44 + 256 = 300.
  const std::uint32_t length = std::uint32_t{prefix[0]} | std::uint32_t{prefix[1]} << 8 |
                               std::uint32_t{prefix[2]} << 16 | std::uint32_t{prefix[3]} << 24;
  while (payload.size() < length) {
    const std::size_t have = payload.size();
    const std::size_t want = std::min<std::size_t>(kChunk, length - have);
    payload.resize(have + want);
    const std::size_t got = read(payload.data() + have, want);
    // Trimmed to what arrived, so the size is a true byte count for the loop and the error
    // message.
    payload.resize(have + got);
    if (got < want) {
      return Unexpected{failure("the length says " + std::to_string(length) +
                                " bytes but the stream ends after " + std::to_string(payload.size()))};
    }
  }
  return true;
}

}  // namespace vellumor
