/*
 * Checks that reduce_to_single_types keeps the names with exactly one type and sends one warning
 * line to the sink for each other name.
 */
#include "sample/type_reduction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample/recording_sink.hpp"

namespace vellumor {
namespace {

using testing_support::RecordingSink;

TEST(TypeReduction, KeepsSingleTypesAndWarnsOfTheRestInOrder) {
  NamesAndTypes found;
  found.insert_or_assign("/one", {"pkg/msg/One"});
  found.insert_or_assign("/two", {"pkg/msg/A", "pkg/msg/B"});
  found.insert_or_assign("/none", {});
  found.insert_or_assign("/also_one", {"pkg/msg/Also"});
  RecordingSink sink;

  NameTypeMap reduced = reduce_to_single_types(std::move(found), "subscriber ", sink);

  NameTypeMap expected;
  expected.insert_or_assign("/one", "pkg/msg/One");
  expected.insert_or_assign("/also_one", "pkg/msg/Also");
  EXPECT_EQ(reduced, expected);
  // "/two" comes before "/none" although it sorts after it, so the warnings must follow the order
  // of insertion, not the alphabet.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "subscriber /two has multiple types: [\"pkg/msg/A\", \"pkg/msg/B\"]\n",
                            "subscriber /none has multiple types: []\n",
                        }));
}

}  // namespace
}  // namespace vellumor
