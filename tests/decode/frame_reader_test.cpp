/*
 * Checks how a byte stream of length-prefixed records is cut into payloads, and what is reported
 * where the stream breaks off. The tests hand literal bytes to read_all, which opens them as a
 * stdio stream, drains a FrameReader over it and gathers the payloads, the way it ended and any
 * error into one Frames value. They then judge that value alone, so stream and reader are already
 * gone when the expectations run.
 */
#include "decode/frame_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "encode/binary_hex.hpp"

namespace vellumor {
namespace {

using testing::hex;
using testing::to_hex;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The returned stream reads straight from the vector's storage, so the caller must keep the vector
// alive and unresized until the File closes.
File open_bytes(std::vector<std::uint8_t>& bytes) {
  // fmemopen refuses a zero-sized buffer; one spare byte past the end is never read.
  bytes.reserve(bytes.size() + 1);
  return File(bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb"),
              &std::fclose);
}

// Three records of 3, 0 and 2 payload bytes.
const std::vector<std::uint8_t> kStream = hex("03 00 00 00 06 00 00  00 00 00 00  02 00 00 00 AA BB");

struct Frames {
  std::vector<std::string> payloads;
  bool ended_cleanly = false;
  DecodeError error;
  std::uint64_t error_record = 0;
};

Frames read_all(std::vector<std::uint8_t> bytes) {
  File file = open_bytes(bytes);
  FrameReader reader(file.get());
  Frames frames;
  std::vector<std::uint8_t> payload;
  for (;;) {
    // Three outcomes: an error, false at a clean end of the stream, or true with a payload to
    // collect.
    auto next = reader.next(payload);
    if (!next) {
      frames.error = next.error();
      frames.error_record = reader.record_number();
      return frames;
    }
    if (!*next) {
      frames.ended_cleanly = true;
      return frames;
    }
    frames.payloads.push_back(to_hex(payload));
  }
}

TEST(FrameReader, CutsTheStreamIntoPayloads) {
  const Frames frames = read_all(kStream);
  EXPECT_TRUE(frames.ended_cleanly);
  EXPECT_EQ(frames.payloads, (std::vector<std::string>{"06 00 00", "", "AA BB"}));
}

TEST(FrameReader, AnEmptyStreamHasNoRecords) {
  const Frames frames = read_all({});
  EXPECT_TRUE(frames.ended_cleanly);
  EXPECT_TRUE(frames.payloads.empty());
}

TEST(FrameReader, EveryCutInsideARecordIsAnError) {
  // A record takes 4 length bytes plus its payload: 4+3=7, 7+4+0=11, 11+4+2=17. A cut at 9 leaves
  // one whole record and must fail in record 2 at offset 9.
  const std::vector<std::size_t> boundaries = {0, 7, 11, 17};
  for (std::size_t cut = 0; cut < kStream.size(); ++cut) {
    const Frames frames = read_all({kStream.begin(), kStream.begin() + static_cast<std::ptrdiff_t>(cut)});
    std::size_t whole = 0;
    while (whole + 1 < boundaries.size() && boundaries[whole + 1] <= cut) ++whole;
    EXPECT_EQ(frames.payloads.size(), whole) << "cut at " << cut;
    if (cut == boundaries[whole]) {
      EXPECT_TRUE(frames.ended_cleanly) << "cut at " << cut;
      continue;
    }
    ASSERT_FALSE(frames.ended_cleanly) << "cut at " << cut;
    EXPECT_EQ(frames.error.offset, cut);
    EXPECT_EQ(frames.error_record, whole + 1);
    EXPECT_FALSE(frames.error.message.empty());
  }
}

TEST(FrameReader, ALengthBeyondTheStreamIsAnErrorNotAnAllocation) {
  const Frames frames = read_all(hex("FF FF FF FF 01 02"));
  ASSERT_FALSE(frames.ended_cleanly);
  // Four length bytes and two payload bytes could be read, so the error sits at the stream's end.
  EXPECT_EQ(frames.error.offset, 6u);
  EXPECT_EQ(frames.error.message, "the length says 4294967295 bytes but the stream ends after 2");
}

TEST(FrameReader, AStreamEndingInsideTheLengthSaysSo) {
  const Frames frames = read_all(hex("02 00 00 00 AA BB 05 00"));
  ASSERT_EQ(frames.payloads.size(), 1u);
  EXPECT_EQ(frames.error.offset, 8u);
  EXPECT_EQ(frames.error_record, 2u);
  EXPECT_EQ(frames.error.message, "the stream ends inside the 4-byte length (2 of 4 bytes)");
}

}  // namespace
}  // namespace vellumor
