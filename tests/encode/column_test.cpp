/*
 * Checks the packed bytes of byte, integer, index, length and string columns against fixed
 * hexadecimal texts. Small helpers pack a list of values into a fresh buffer, a table pairs such
 * calls with the expected bytes, and one parameterized test runs the table. The tests after it
 * cover what a single row can't show: the header range of 32-bit columns, where a long string's
 * length goes, the emptying of a column by its write, and appending to a filled buffer.
 */
#include "encode/column.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "encode/binary_hex.hpp"

namespace vellumor {
namespace {

using testing::hex;
using testing::to_hex;

ByteBuffer bytes(std::vector<std::uint8_t> values) {
  ByteBuffer out;
  pack_byte_column(values, out);
  return out;
}

ByteBuffer u64(std::vector<std::uint64_t> values) {
  ByteBuffer out;
  pack_uint64_column(values, out);
  return out;
}

ByteBuffer u32(std::vector<std::uint32_t> values) {
  ByteBuffer out;
  pack_uint32_column(values, out);
  return out;
}

// Here count is the number of things an index can point at, not the number of values; it picks the
// packing, so the rows need no header byte for it.
ByteBuffer indices(std::vector<std::uint8_t> values, std::size_t count) {
  ByteBuffer out;
  pack_index_column(values, count, out);
  return out;
}

ByteBuffer lengths(std::vector<std::uint64_t> values) {
  LengthColumn column;
  for (std::uint64_t value : values) column.push(value);
  ByteBuffer out;
  column.write(out);
  return out;
}

ByteBuffer strings(std::vector<std::string> values) {
  StringColumn column;
  for (const std::string& value : values) column.push(value);
  ByteBuffer out;
  column.write(out);
  return out;
}

// One row: pack runs only inside the test, and expected is hexadecimal text where an empty text
// means that nothing at all is written.
struct PackCase {
  std::string name;
  std::function<ByteBuffer()> pack;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the parameter would be shown as raw object bytes.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class ColumnPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(ColumnPacking, WritesTheFixedBytes) {
  // Both sides pass through to_hex, so a mismatch prints as readable pairs and the spacing of the
  // expected text doesn't matter.
  EXPECT_EQ(to_hex(GetParam().pack()), to_hex(hex(GetParam().expected)));
}

std::vector<std::uint64_t> repeat(std::uint64_t value, std::size_t n) {
  return std::vector<std::uint64_t>(n, value);
}
std::vector<std::uint32_t> repeat32(std::uint32_t value, std::size_t n) {
  return std::vector<std::uint32_t>(n, value);
}

const PackCase kCases[] = {
    // Byte-value columns.
    {"bytes_empty", [] { return bytes({}); }, ""},
    {"bytes_one", [] { return bytes({200}); }, "C8"},
    {"bytes_two_as_they_are",
     [] {
       return bytes({2, 19});
     },
     "02 13"},
    {"bytes_5_5",
     [] {
       // One or two values are written with no header, even when they are equal; the header byte
       // first appears at three values.
       return bytes({5, 5});
     },
     "05 05"},
    {"bytes_three_plain_kind2",
     [] {
       // Three base-6 digits share a byte, the first value lowest: 5 + 5*6 + 5*36 = 215, which is
       // D7. The header 04 is twice the kind.
       return bytes({5, 5, 5});
     },
     "04 D7"},
    {"bytes_five_equal_stay_plain",
     [] {
       // Subtracting the minimum would need only three bytes here against these four, yet five
       // values stay plain; the next row, with six, takes the offset form.
       return bytes({7, 7, 7, 7, 7});
     },
     "02 77 77 07"},
    {"bytes_six_equal_offset",
     [] {
       return bytes({7, 7, 7, 7, 7, 7});
     },
     "09 07 00"},
    {"bytes_range3_plain_kind3",
     [] {
       // Four base-4 digits per byte: 3 + 1*4 + 2*16 + 0*64 = 39, or 27 in hexadecimal, then 3 +
       // 2*4 + 1*16 = 27, or 1B.
       return bytes({3, 1, 2, 0, 3, 2, 1});
     },
     "06 27 1B"},
    {"bytes_plain_kind5",
     [] {
       return bytes({0, 1, 0, 1, 1, 0, 0, 1, 1});
     },
     "0A 9A 01"},
    {"bytes_plain_kind4",
     [] {
       // Five base-3 digits per byte: 2 + 0*3 + 1*9 + 2*27 + 2*81 = 227, or E3, and the sixth
       // value starts a new byte.
       return bytes({2, 0, 1, 2, 2, 1});
     },
     "08 E3 01"},
    {"bytes_offset_kind5",
     [] {
       // With an offset the header is twice the kind less one, so kind 5 gives 09. The minimum 1
       // follows, then the differences 0 1 1 0 1 1 1 as bits from the lowest up: 76.
       return bytes({1, 2, 2, 1, 2, 2, 2});
     },
     "09 01 76"},
    {"bytes_offset_kind2_over_equal_size_plain",
     [] {
       // Plain nibbles would also take four bytes (a header and three pairs), so this row fixes
       // that a tie goes to the offset form.
       return bytes({10, 11, 12, 13, 14, 15});
     },
     "03 0A 4E CF"},
    {"bytes_offset_kind1",
     [] {
       return bytes({20, 21, 22, 23, 24, 25, 26});
     },
     "01 14 10 32 54 06"},
    {"bytes_three_plain_kind0",
     [] {
       return bytes({27, 22, 23});
     },
     "00 1B 16 17"},
    // Integer columns, 64-bit then 32-bit.
    {"u64_empty", [] { return u64({}); }, ""},
    {"u32_empty", [] { return u32({}); }, ""},
    {"u64_0", [] { return u64({0}); }, "06 00"},
    {"u32_0", [] { return u32({0}); }, "04 00"},
    {"u64_10", [] { return u64({10}); }, "06 0A"},
    {"u32_10", [] { return u32({10}); }, "04 0A"},
    {"u64_300", [] { return u64({300}); }, "04 2C 01"},
    {"u32_300", [] { return u32({300}); }, "02 2C 01"},
    {"u64_70000", [] { return u64({70000}); }, "02 70 11 01 00"},
    {"u32_70000", [] { return u32({70000}); }, "00 70 11 01 00"},
    {"u64_2pow32_minus1", [] { return u64({4294967295}); }, "02 FF FF FF FF"},
    {"u32_2pow32_minus1", [] { return u32({4294967295}); }, "00 FF FF FF FF"},
    {"u64_2pow32", [] { return u64({4294967296}); }, "00 00 00 00 00 01 00 00 00"},
    {"u64_timestamp", [] { return u64({1718000000123}); }, "00 7B 9C C7 00 90 01 00 00"},
    {"u64_largest", [] { return u64({UINT64_MAX}); }, "00 FF FF FF FF FF FF FF FF"},
    {"u64_1_2_3",
     [] {
       // When every value fits one byte, the integer header 06 is followed by a whole byte column
       // with its own header: 06 for base 4, then 1 + 2*4 + 3*16 = 57, or 39.
       return u64({1, 2, 3});
     },
     "06 06 39"},
    {"u32_1_2_3",
     [] {
       return u32({1, 2, 3});
     },
     "04 06 39"},
    {"u64_10_five_times", [] { return u64(repeat(10, 5)); }, "06 02 AA AA 0A"},
    {"u32_10_five_times", [] { return u32(repeat32(10, 5)); }, "04 02 AA AA 0A"},
    {"u64_10_six_times", [] { return u64(repeat(10, 6)); }, "06 09 0A 00"},
    {"u32_10_six_times", [] { return u32(repeat32(10, 6)); }, "04 09 0A 00"},
    {"u64_offset_then_bytes",
     [] {
       // Header 05, the minimum 1000 in eight little-endian bytes, then the differences 0 to 5 as
       // a byte column: 0 + 1*6 + 2*36 = 78 is 4E and 3 + 4*6 + 5*36 = 207 is CF.
       return u64({1000, 1001, 1002, 1003, 1004, 1005});
     },
     "05 E8 03 00 00 00 00 00 00 04 4E CF"},
    {"u32_offset_then_bytes",
     [] {
       return u32({1000, 1001, 1002, 1003, 1004, 1005});
     },
     "03 E8 03 00 00 04 4E CF"},
    {"u64_0_and_half_second",
     [] {
       return u64({0, 500000000});
     },
     "02 00 00 00 00 00 65 CD 1D"},
    {"u32_0_and_half_second",
     [] {
       return u32({0, 500000000});
     },
     "00 00 00 00 00 00 65 CD 1D"},
    {"u64_offset_two_bytes",
     [] {
       // The last difference, 300, does not fit a byte, so all six differences take two bytes each
       // after the eight-byte minimum.
       return u64({1ULL << 40, (1ULL << 40) + 1, (1ULL << 40) + 2, (1ULL << 40) + 3, (1ULL << 40) + 4,
                   (1ULL << 40) + 300});
     },
     "03 00 00 00 00 00 01 00 00 00 00 01 00 02 00 03 00 04 00 2C 01"},
    // Index columns.
    {"index_empty", [] { return indices({}, 7); }, ""},
    {"index_single_of_4", [] { return indices({1}, 4); }, "01"},
    {"index_five_of_4",
     [] {
       // Four choices fit base 4, four indices per byte: 1 + 0*4 + 2*16 + 3*64 = 225, or E1. The
       // fifth index starts a byte of its own.
       return indices({1, 0, 2, 3, 1}, 4);
     },
     "E1 01"},
    {"index_four_of_6",
     [] {
       return indices({1, 4, 5, 2}, 6);
     },
     "CD 02"},
    {"index_three_of_7",
     [] {
       // Seven choices are one too many for base 6, so each index takes a nibble, the first in the
       // low half: 6 and 3 give 36.
       return indices({6, 3, 4}, 7);
     },
     "36 04"},
    {"index_single_of_7", [] { return indices({6}, 7); }, "06"},
    {"index_two_of_5",
     [] {
       return indices({4, 4}, 5);
     },
     "1C"},
    // Length columns.
    {"length_empty", [] { return lengths({}); }, ""},
    {"length_8", [] { return lengths({8}); }, "08"},
    {"length_254", [] { return lengths({254}); }, "FE"},
    {"length_255_takes_long_path", [] { return lengths({255}); }, "FF 06 FF"},
    {"length_70000", [] { return lengths({70000}); }, "FF 02 70 11 01 00"},
    {"length_7_300_9",
     [] {
       // A length of 255 or more is written as FF among the small bytes, and its real value goes
       // to a 64-bit column behind them. That is why 255 itself takes the long path while 254 does
       // not.
       return lengths({7, 300, 9});
     },
     "00 07 FF 09 04 2C 01"},
    // String columns.
    {"string_empty_column", [] { return strings({}); }, ""},
    {"string_one_empty_string", [] { return strings({""}); }, "00"},
    {"string_slash_a", [] { return strings({"/a"}); }, "02 2F 61"},
    {"string_talker_slash",
     [] {
       // All lengths come first, here 06 and 01, and then the characters of all strings run
       // together without separators.
       return strings({"talker", "/"});
     },
     "06 01 74 61 6C 6B 65 72 2F"},
    {"string_bytes_unchanged", [] { return strings({std::string("\xC3\xA9\0\n", 4)}); }, "04 C3 A9 00 0A"},
};

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ColumnPacking, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

TEST(ColumnPacking, ThirtyTwoBitHeaderNeverAboveFour) {
  // These columns aim at wide values: single, far apart, and close together but for a last one
  // 70000 above the first, a difference too large for two bytes.
  const std::vector<std::vector<std::uint32_t>> columns = {
      {UINT32_MAX},
      {0, UINT32_MAX},
      {UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - 2, 5, 6, 7},
      {4000000000, 4000000001, 4000000002, 4000000003, 4000000004, 4000070000}};
  for (const auto& values : columns) {
    ByteBuffer out;
    pack_uint32_column(values, out);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out[0], 4) << to_hex(out);
  }
}

TEST(ColumnPacking, LongStringPutsItsLengthAfterTheSmallBytes) {
  const std::string long_name(300, 'x');
  StringColumn column;
  column.push("ab");
  column.push(long_name);
  column.push("c");
  ByteBuffer out;
  column.write(out);
  // Small bytes 2, 255, 1 under header 00, then 300 as a 64-bit column.
  const auto head = hex("00 02 FF 01 04 2C 01 61 62");
  // The total is the nine head bytes, the 300 x characters and the final c, so the second string's
  // text must directly follow "ab".
  ASSERT_EQ(out.size(), head.size() + 300 + 1);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));
  EXPECT_EQ(out.back(), 'c');
}

TEST(ColumnPacking, WritingEmptiesTheColumn) {
  LengthColumn lengths;
  StringColumn strings;
  lengths.push(300);
  strings.push(std::string(256, 'y'));
  ByteBuffer first;
  lengths.write(first);
  strings.write(first);
  ByteBuffer second;
  lengths.write(second);
  strings.write(second);
  EXPECT_FALSE(first.empty());
  // An empty column writes no bytes, so anything in the second buffer would be left over from the
  // first write.
  EXPECT_TRUE(second.empty());
}

TEST(ColumnPacking, AppendsWithoutTouchingWhatIsThere) {
  ByteBuffer out = {0xAB};
  pack_uint64_column(std::vector<std::uint64_t>{10}, out);
  EXPECT_EQ(to_hex(out), "AB 06 0A");
}

}  // namespace
}  // namespace vellumor
