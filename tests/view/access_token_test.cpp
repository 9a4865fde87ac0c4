/*
 * Checks where the access token comes from: random_token makes one, and read_token_file takes one
 * from a file or gives a reason for refusing it. The file cases run through one table, where a
 * missing expected token means refusal, and the reasons are checked for what they must and must
 * not contain.
 */
#include "access_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/files.hpp"

namespace vellumor {
namespace {

using testing_support::TempDir;

TEST(AccessToken, RandomTokensAre48HexDigitsAndDiffer) {
  const auto first = random_token();
  const auto second = random_token();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 48U);
  EXPECT_TRUE(std::all_of(first->begin(), first->end(), [](char c) { return std::isxdigit(c) != 0; }));
  EXPECT_NE(*first, *second);
}

TEST(AccessToken, TokenFiles) {
  const TempDir dir;
  struct Case {
    std::string contents;
    std::optional<std::string> token;  // nothing: refused
  };
  // One line ending, \n or \r\n, is dropped and is not part of the token. 1024 characters are
  // accepted even with a newline after them, and 1025 are refused.
  const std::vector<Case> cases = {
      {"s3cret-Token_1.0~\n", "s3cret-Token_1.0~"},
      {"s3cret\r\n", "s3cret"},
      {"s3cret", "s3cret"},
      {std::string(1024, 'x') + "\n", std::string(1024, 'x')},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"two\nlines\n", std::nullopt},
      {"with space\n", std::nullopt},
      {"semi;colon\n", std::nullopt},
      {std::string(1025, 'x'), std::nullopt},
      {std::string(100000, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto token = read_token_file(dir.write("token", c.contents));
    const std::string what = c.contents.substr(0, 20);
    if (c.token) {
      ASSERT_TRUE(token) << what << ": " << token.error();
      EXPECT_EQ(*token, *c.token) << what;
    } else {
      ASSERT_FALSE(token) << what;
      // The reason names the file and never shows what it holds.
      EXPECT_NE(token.error().find(dir / "token"), std::string::npos) << token.error();
      // Searching for an empty string succeeds at position 0, so the empty file would fail this
      // check without the guard.
      if (c.contents.size() > 3) {
        EXPECT_EQ(token.error().find(c.contents.substr(0, 4)), std::string::npos) << token.error();
      }
    }
  }
}

TEST(AccessToken, UnreadableTokenFilesSayWhy) {
  const TempDir dir;
  const auto missing = read_token_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  // The folder exists, so the reason has to come from trying to read it as a file.
  const auto folder = read_token_file(dir.path().string());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
}

}  // namespace
}  // namespace vellumor
