// Entry ids against the cases the page's test (tests/view/entry_id.test.mjs) checks too.

#include "model/entry_id.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"

namespace vellumor {
namespace {

TEST(EntryId, EveryCaseOfTheSharedTable) {
  const auto cases = nlohmann::json::parse(testing_support::read_file(VELLUMOR_ENTRY_ID_CASES));
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string kind = c["kind"];
    const std::string name = c["name"];
    std::string id;
    if (kind == "node") {
      id = node_entry_id(name, c["namespace"].get<std::string>());
      // Ties the two functions together: the id of a node is "n:" followed by its full name,
      // namespace included.
      EXPECT_EQ("n:" + full_node_name(name, c["namespace"].get<std::string>()), id);
    } else if (kind == "topic") {
      id = topic_entry_id(name);
    } else if (kind == "service") {
      id = service_entry_id(name);
    } else {
      // A kind this test does not know stops it, so that new rows in the shared table cannot go
      // unchecked.
      ASSERT_EQ(kind, "action");
      id = action_entry_id(name);
    }
    EXPECT_EQ(id, c["id"].get<std::string>()) << c.dump();
  }
}

}  // namespace
}  // namespace vellumor
