#include "model/hash_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumor {
namespace {

TEST(HashMap, YieldsInsertionOrderAndReplacesInPlace) {
  HashMap<std::string, int> map;
  for (int i = 0; i < 100; ++i) map.insert_or_assign("k" + std::to_string(i), i);
  map.insert_or_assign("k7", 700);
  ASSERT_EQ(map.size(), 100U);
  int expected = 0;
  for (const auto& entry : map) {
    EXPECT_EQ(entry.key, "k" + std::to_string(expected));
    EXPECT_EQ(entry.value, expected == 7 ? 700 : expected);
    ++expected;
  }
  ASSERT_NE(map.find(std::string("k42")), nullptr);
  EXPECT_EQ(*map.find(std::string("k42")), 42);
  EXPECT_EQ(map.find(std::string("nope")), nullptr);
}

TEST(HashMap, EqualityIgnoresOrder) {
  HashMap<std::string, std::string> a;
  HashMap<std::string, std::string> b;
  a.insert_or_assign("/a", "x");
  a.insert_or_assign("/b", "y");
  b.insert_or_assign("/b", "y");
  b.insert_or_assign("/a", "x");
  EXPECT_EQ(a, b);
  b.insert_or_assign("/a", "z");
  EXPECT_NE(a, b);
  EXPECT_EQ((HashMap<std::string, std::string>{}), (HashMap<std::string, std::string>{}));
}

}  // namespace
}  // namespace vellumor
