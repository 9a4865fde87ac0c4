/*
 * Checks UTF-8 validation, repair and escaping for display against tables of input and expected
 * bytes, then probes prefix lengths, null input and byte positions one by one. Each table row
 * becomes its own test, named by NameFromWhat from the row's `what`. Those names drop everything
 * but letters and digits, and googletest requires them to be unique within a table, so two rows
 * must differ in more than punctuation.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_name.hpp"

namespace vellumor {
namespace {

struct RepairCase {
  const char* what;
  std::string input;
  std::string expected;
};

// A std::string and not a literal, so that the tables can join it with + to other text.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

class Utf8Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, ReplacesEachMaximalSubpart) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(repair_utf8(c.input), c.expected) << c.what;
  // Ties the two functions together: input counts as valid exactly when the row expects repair to
  // leave it unchanged. A row holding U+FFFD itself is therefore valid, too.
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.what;
}

// One U+FFFD stands for the longest run of bytes that could still begin a valid sequence. E2 82 is
// such a run, so both bytes give one. After ED only 80..9F may follow, so ED A0 80 breaks at once
// and gives three. In the Unicode example F1 80 80, E1 80 and C2 give one each, then the lone 80
// after "b" one, and 80 BF after "c" two. The NUL row passes a length because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    testing::Values(RepairCase{"empty", "", ""}, RepairCase{"ascii", "/chatter", "/chatter"},
                    RepairCase{"two three four byte letters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    RepairCase{"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    RepairCase{"U+FFFD itself stays", R, R},
                    RepairCase{"lone continuation byte", "a\x80z", "a" + R + "z"},
                    RepairCase{"two continuation bytes are two subparts", "\x80\xBF", R + R},
                    RepairCase{"lead byte at the end", "ab\xC3", "ab" + R},
                    RepairCase{"truncated three-byte sequence is one subpart", "\xE2\x82z", R + "z"},
                    RepairCase{"truncated four-byte sequence is one subpart", "\xF0\x9F\x98", R},
                    RepairCase{"sequence broken by a new lead", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
                    RepairCase{"C0 and C1 never lead (overlong)", "\xC0\xAF\xC1\xBF", R + R + R + R},
                    RepairCase{"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
                    RepairCase{"surrogate", "\xED\xA0\x80", R + R + R},
                    RepairCase{"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
                    RepairCase{"F5..FF never lead", "\xF5\xFF", R + R},
                    RepairCase{"overlong four-byte form", "\xF0\x80\x80\x80", R + R + R + R},
                    // The Unicode example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
                    RepairCase{"Unicode chapter 3 example",
                               "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                               "a" + R + R + R + "b" + R + "c" + R + R + "d"},
                    RepairCase{"embedded NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)}),
    testing_support::NameFromWhat{});

struct DisplayCase {
  const char* what;
  std::string input;
  std::string expected;
};

class EscapeForDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(EscapeForDisplay, LeavesNothingATerminalWouldObey) {
  const DisplayCase& c = GetParam();
  const std::string shown = escape_for_display(c.input);
  EXPECT_EQ(shown, c.expected) << c.what;
  EXPECT_EQ(escape_for_display(shown), shown) << c.what << ": escaping twice changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeForDisplay,
    testing::Values(DisplayCase{"plain text stays", "/chatter \\ \"x\"", "/chatter \\ \"x\""},
                    DisplayCase{"letters beyond ASCII stay", "\xC3\xA9\xF0\x9F\x98\x80",
                                "\xC3\xA9\xF0\x9F\x98\x80"},
                    DisplayCase{"terminal title sequence", "\x1B]0;owned\x07", "\\u001b]0;owned\\u0007"},
                    DisplayCase{"line feed, carriage return, NUL", std::string("a\nb\rc\0", 6),
                                "a\\u000ab\\u000dc\\u0000"},
                    DisplayCase{"DEL", "\x7F", "\\u007f"},
                    DisplayCase{"C1 control sequence introducer",
                                "\xC2\x9B"
                                "31m",
                                "\\u009b31m"},
                    DisplayCase{"first letter after the C1 block stays", "\xC2\xA0", "\xC2\xA0"},
                    DisplayCase{"bytes that are no UTF-8", "\xFF\xFE\x7F", "\\xff\\xfe\\u007f"},
                    DisplayCase{"cut sequence", "a\xE2\x82", "a\\xe2\\x82"}),
    testing_support::NameFromWhat{});

// The result counts bytes, not letters: "ab" and a two-byte letter make 4. A lead byte without its
// continuation is left out, so "ab\xC3z" stops at 2.
TEST(Utf8Repair, ValidPrefixEndsAtTheFirstBadByte) {
  EXPECT_EQ(valid_utf8_prefix(""), 0u);
  EXPECT_EQ(valid_utf8_prefix("ab\xC3\xA9"), 4u);
  EXPECT_EQ(valid_utf8_prefix("ab\xC3z"), 2u);
  EXPECT_EQ(valid_utf8_prefix("\xFF"), 0u);
}

TEST(Utf8Repair, NullCStringIsEmpty) {
  EXPECT_EQ(repair_utf8(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(repair_utf8("n\xFF"), "n" + R);
}

// Text is checked a word at a time, the last word overlapping: a bad byte or a valid non-ASCII
// letter must be seen wherever it stands, in strings of every length around the word sizes.
TEST(Utf8Repair, EveryPositionOfEveryShortLengthIsChecked) {
  // The 210 pairs of length and position put the odd byte on both sides of offsets 8 and 16.
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string bad(length, 'a');
      bad[at] = '\xFF';
      EXPECT_EQ(repair_utf8(bad), std::string(at, 'a') + R + std::string(length - at - 1, 'a'))
          << "length " << length << ", bad byte at " << at;
      // The letter takes two bytes in place of one 'a', so these strings are 2 to 21 bytes long.
      // With `at` 7 its bytes stand at offsets 7 and 8, split across an eight-byte boundary.
      std::string letter = std::string(at, 'a') + "\xC3\xA9" + std::string(length - at - 1, 'a');
      EXPECT_EQ(repair_utf8(letter), letter) << "length " << length << ", letter at " << at;
      EXPECT_TRUE(is_valid_utf8(letter));
      EXPECT_FALSE(is_valid_utf8(bad));
    }
  }
}

}  // namespace
}  // namespace vellumor
