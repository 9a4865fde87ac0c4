/*
 * Checks how a type name is quoted for a warning line, and how the whole line is put together. A
 * table drives append_quoted_type with one kind of character per row, from plain ASCII to invalid
 * UTF-8. A last test covers multiple_types_warning, which puts the quoted types into a list after
 * the kind and the name.
 */
#include "sample/type_quoting.hpp"

#include <gtest/gtest.h>

#include <string>

#include <vector>
#include "support/test_name.hpp"

#include "sample/type_reduction.hpp"

namespace vellumor {
namespace {

// The strings are std::string, not char pointers, so that a case can hold a NUL byte.
struct QuotingCase {
  const char* what;
  std::string type;
  std::string quoted;
};

class TypeQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(TypeQuoting, EscapesWhatWouldNotShowAsItself) {
  const QuotingCase& c = GetParam();
  std::string out;
  append_quoted_type(out, c.type);
  EXPECT_EQ(out, c.quoted) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypeQuoting,
    testing::Values(QuotingCase{"plain", "std_msgs/msg/String", R"("std_msgs/msg/String")"},
                    QuotingCase{"empty", "", R"("")"},
                    QuotingCase{"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
                    QuotingCase{"short escapes", std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
                    QuotingCase{"space unchanged", "a b", R"("a b")"},
                    QuotingCase{"other C0 controls and DEL", "\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
                    QuotingCase{"C1 control", "\xC2\x85", R"("\u{85}")"},
                    QuotingCase{"no-break space", "\xC2\xA0", R"("\u{a0}")"},
                    QuotingCase{"soft hyphen (format)", "\xC2\xAD", R"("\u{ad}")"},
                    QuotingCase{"zero width space", "\xE2\x80\x8B", R"("\u{200b}")"},
                    QuotingCase{"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9",
                                R"("\u{2028}\u{2029}")"},
                    QuotingCase{"byte order mark", "\xEF\xBB\xBF", R"("\u{feff}")"},
                    QuotingCase{"private use", "\xEE\x80\x80", R"("\u{e000}")"},
                    QuotingCase{"unassigned", "\xCD\xB8", R"("\u{378}")"},
                    QuotingCase{"noncharacter", "\xEF\xBF\xBF", R"("\u{ffff}")"},
                    QuotingCase{"combining mark after a letter", "e\xCC\x81", R"("e\u{301}")"},
                    QuotingCase{"combining grapheme joiner", "\xCD\x8F", R"("\u{34f}")"},
                    QuotingCase{"enclosing mark", "\xE2\x83\x9D", R"("\u{20dd}")"},
                    QuotingCase{"letters of other scripts", "\xCE\xB1\xD0\x96\xE6\x97\xA5\xD8\xB9",
                                "\"\xCE\xB1\xD0\x96\xE6\x97\xA5\xD8\xB9\""},
                    QuotingCase{"emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""},
                    QuotingCase{"replacement character", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
                    QuotingCase{"stray invalid byte shows as U+FFFD", "a\xFF", "\"a\xEF\xBF\xBD\""}),
    testing_support::NameFromWhat{});

// The kind brings its own trailing space. The name is written as it is, tab included; escaping
// applies to the types alone.
TEST(WarningLine, NamesKindAndQuotedTypes) {
  EXPECT_EQ(multiple_types_warning("publisher ", "/chatter", {"a/msg/A", "b/msg/\"B\""}),
            "publisher /chatter has multiple types: [\"a/msg/A\", \"b/msg/\\\"B\\\"\"]\n");
  EXPECT_EQ(multiple_types_warning("service ", "/raw\tname", {}),
            "service /raw\tname has multiple types: []\n");
}

}  // namespace
}  // namespace vellumor
