/*
 * Checks a string similarity score against known pairs, and the choice of the candidate closest to
 * a mistyped word, which may be none.
 */
#include "cli/cli_similar.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vellumor {
namespace {

TEST(JaroSimilarity, KnownValues) {
  struct Case {
    std::string_view a, b;
    double similarity;
  };
  for (auto [a, b, similarity] : std::array<Case, 9>{{{"", "", 1.0},
                                                      {"a", "", 0.0},
                                                      {"json", "json", 1.0},
                                                      {"abc", "xyz", 0.0},
                                                      {"martha", "marhta", 0.944444},
                                                      {"dixon", "dicksonx", 0.766667},
                                                      {"nod", "node", 0.916667},
                                                      {"jsn", "json", 0.916667},
                                                      // compared by code point, not by byte
                                                      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 1.0}}}) {
    // The table rounds to six decimals, so a tighter tolerance would fail: "nod" and "node" share
    // 3 characters, (3/3 + 3/4 + 3/3) / 3 = 0.91666..., written as 0.916667.
    EXPECT_NEAR(jaro_similarity(a, b), similarity, 1e-6) << a << " / " << b;
  }
}

// By the Jaro formula "int" scores 0.791667 against "interval", while the best that "bogus"
// reaches is 0.483333 with "node"; the threshold has to lie between them.
TEST(ClosestCandidate, OnlyAboveTheThreshold) {
  constexpr std::array<std::string_view, 5> kLongs{"node", "interval", "format", "help", "version"};
  EXPECT_EQ(closest_candidate("nod", kLongs), "node");
  EXPECT_EQ(closest_candidate("int", kLongs), "interval");
  EXPECT_EQ(closest_candidate("bogus", kLongs), std::nullopt);
  EXPECT_EQ(closest_candidate("", kLongs), std::nullopt);
}

// Both candidates score 0.916667 against "abc", so their order in the list decides.
TEST(ClosestCandidate, TheLaterOfEquallyCloseCandidatesWins) {
  constexpr std::array<std::string_view, 2> kTwins{"abcx", "abcy"};
  EXPECT_EQ(closest_candidate("abc", kTwins), "abcy");
}

}  // namespace
}  // namespace vellumor
