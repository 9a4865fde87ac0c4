/*
 * Exercises the hash map that keeps its entries in insertion order: replacing, lookup, comparison,
 * refilling and collisions. Iteration order and lookup are checked side by side, since entries are
 * walked in sequence but found through an index, and the two have to agree after each change. Keys
 * forced into one bucket show that results do not depend on how well the hash spreads them.
 */
#include "model/hash_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vellumor {
namespace {

TEST(HashMap, YieldsInsertionOrderAndReplacesInPlace) {
  HashMap<std::string, int> map;
  for (int i = 0; i < 100; ++i) map.insert_or_assign("k" + std::to_string(i), i);
  // The key is present, so the size stays 100 and the entry keeps its eighth place with the new
  // value.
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

// Order matters for iteration but not for equality: both maps hold the same pairs, filled in
// opposite order.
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

TEST(HashMap, RefillKeepsOrderFindsEveryKeyAndStopsAtARepeatedOne) {
  HashMap<std::string, std::string> map;
  std::vector<HashMap<std::string, std::string>::Entry> spare;
  const auto fill = [&](const std::vector<std::string>& keys) {
    // The callback writes key and value into entries that refill hands it, by index. The result is
    // the number of entries kept, and spare is passed to each refill in turn.
    return map.refill(
        keys.size(),
        [&](std::size_t i, std::string& key, std::string& value) { key = keys[i], value = "v" + keys[i]; },
        spare);
  };
  // Sizes 3, 0, 1 and 9, so the same map shrinks to nothing and then grows past its first size.
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"/a", "/b", "/c"},
                                               {},
                                               {"/d"},
                                               {"/e", "/f", "/g", "/h", "/i", "/j", "/k", "/l", "/m"}}) {
    EXPECT_EQ(fill(keys), keys.size());
    ASSERT_EQ(map.size(), keys.size());
    std::size_t at = 0;
    for (const auto& entry : map) EXPECT_EQ(entry.key, keys[at++]);
    for (const std::string& key : keys) EXPECT_EQ(*map.find(key), "v" + key);
    // Only the set of three holds "/a", so later refills must have forgotten it.
    EXPECT_EQ(map.find(std::string("/a")) != nullptr, keys.size() == 3);
  }
  // The third key repeats the first. Refill stops there with the two entries it has, and "/z" is
  // never reached.
  EXPECT_EQ(fill({"/x", "/y", "/x", "/z"}), 2U);
  ASSERT_EQ(map.size(), 2U);
  EXPECT_NE(map.find(std::string("/y")), nullptr);
  EXPECT_EQ(map.find(std::string("/z")), nullptr);
}

// Every key in one bucket, and keys that differ only in bytes a weak hash
// might skip: lookups must still compare whole keys, probe past full slots,
// and survive the index being rebuilt as the map grows.
struct OneBucket {
  std::size_t operator()(std::string_view) const { return 42; }
};

TEST(HashMap, CollidingKeysStayApart) {
  HashMap<std::string, int, OneBucket> map;
  std::vector<std::string> keys;
  // Puts zero, one or two NUL bytes in front: key 1 is a NUL and "k1", key 150 is plain "k150".
  // Comparing as C strings would see many of these as empty and equal.
  for (int i = 0; i < 300; ++i) keys.push_back(std::string(i % 3, '\0') + "k" + std::to_string(i));
  for (int i = 0; i < 300; ++i) map.insert_or_assign(keys[static_cast<std::size_t>(i)], i);
  map.insert_or_assign(keys[150], -150);
  ASSERT_EQ(map.size(), 300U);
  for (int i = 0; i < 300; ++i) {
    const int* found = map.find(keys[static_cast<std::size_t>(i)]);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i == 150 ? -150 : i);
  }
  // Key 300 would have no NUL in front, so this is the exact form the next key would take.
  EXPECT_EQ(map.find(std::string("k300")), nullptr);
  EXPECT_EQ(map.find(std::string("\0\0k1", 5)), nullptr);  // "k1" is stored after one NUL
  int expected = 0;
  for (const auto& entry : map) EXPECT_EQ(entry.key, keys[static_cast<std::size_t>(expected++)]);

  HashMap<std::string, int, OneBucket> reordered;
  // Filled backwards, so equality has to find each key among 300 colliding ones at a different
  // position.
  for (int i = 299; i >= 0; --i) reordered.insert_or_assign(keys[static_cast<std::size_t>(i)], i);
  reordered.insert_or_assign(keys[150], -150);
  EXPECT_TRUE(map == reordered);
}

}  // namespace
}  // namespace vellumor
