// The binary decoder on arbitrary bytes: as one record's payload and as a
// stream of length-prefixed records. It must reject or accept without reading
// out of bounds or allocating more than the input justifies, and whatever it
// accepts must survive encoding and decoding again unchanged.
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "decode/decode_record.hpp"
#include "decode/frame_reader.hpp"
#include "encode/binary_encoder.hpp"
#include "fuzz_check.hpp"

namespace {

using vellumor::BinaryEncoder;
using vellumor::decode_record;

// One decoder for every input, as a replay uses it: what it reads over the
// storage of earlier inputs must be what a fresh decode reads.
vellumor::RecordDecoder& reused_decoder() {
  static vellumor::RecordDecoder decoder;
  return decoder;
}

void check_payload(std::span<const std::uint8_t> payload) {
  auto decoded = decode_record(payload);
  auto reused = reused_decoder().decode(payload);
  FUZZ_CHECK(reused.has_value() == decoded.has_value());
  if (!decoded) {
    FUZZ_CHECK(reused.error() == decoded.error());
    FUZZ_CHECK(decoded.error().offset <= payload.size());
    FUZZ_CHECK(!decoded.error().message.empty());
    return;
  }
  FUZZ_CHECK(**reused == *decoded);
  BinaryEncoder encoder;
  std::span<const std::uint8_t> encoded = encoder.encode_binary(*decoded);
  auto again = decode_record(encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *decoded);
}

void check_stream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) return;
  vellumor::FrameReader frames(stream);
  std::vector<std::uint8_t> payload;
  std::size_t consumed = 0;
  for (;;) {
    auto next = frames.next(payload);
    if (!next) {
      FUZZ_CHECK(next.error().offset <= size);
      break;
    }
    if (!*next) {
      FUZZ_CHECK(consumed == size);
      break;
    }
    consumed += 4 + payload.size();
    FUZZ_CHECK(consumed <= size);
    check_payload(payload);
  }
  std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_payload({data, size});
  check_stream(data, size);
  return 0;
}
