// What a name tells, on the cases the page's own test reads too.
#include "health/graph_names.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace vellumor {
namespace {

// A missing or empty file makes parse() throw, so the test fails instead of passing with no cases
// checked.
nlohmann::json cases() {
  std::ifstream in(VELLUMOR_GRAPH_NAMES);
  return nlohmann::json::parse(in);
}

TEST(GraphNames, InfrastructureAsThePageTellsIt) {
  const nlohmann::json all = cases();
  for (const auto& c : all["infrastructure"]) {
    const auto name = c["name"].get<std::string>();
    const auto types = c["types"].get<std::vector<std::string>>();
    // Every kind other than "topic" is judged as a service.
    const bool found =
        c["kind"] == "topic" ? is_infrastructure_topic(name, types) : is_infrastructure_service(name, types);
    EXPECT_EQ(found, c["infrastructure"].get<bool>()) << c.dump();
  }
}

TEST(GraphNames, ActionPartsAsThePageTellsThem) {
  const nlohmann::json all = cases();
  for (const auto& c : all["action_parts"]) {
    const auto name = c["name"].get<std::string>();
    const auto part =
        action_part_of(name, c["kind"] == "topic" ? ActionPartKind::Topic : ActionPartKind::Service);
    // A null action marks a name that is no part of an action; such a case has nothing more to
    // compare.
    if (c["action"].is_null()) {
      EXPECT_FALSE(part) << c.dump();
      continue;
    }
    // ASSERT leaves the test here, so the lines below do not dereference an empty optional.
    ASSERT_TRUE(part) << c.dump();
    EXPECT_EQ(part->action, c["action"].get<std::string>());
    EXPECT_EQ(part->part, c["part"].get<std::string>());
  }
}

// A leading underscore in some segment hides a name, while one inside a segment, as in scan_raw,
// does not. In a glob, * runs across slashes, ? stands for one character ("3" but not "13"), and
// the pattern must cover the whole name.
TEST(GraphNames, HiddenNamesAndGlobs) {
  EXPECT_TRUE(is_hidden("/_discovery/tarnwick"));
  EXPECT_TRUE(is_hidden("/_ros2cli_1234"));
  EXPECT_TRUE(is_hidden("/robot1/_private"));
  EXPECT_FALSE(is_hidden("/robot1/scan_raw"));
  EXPECT_TRUE(glob_match("/robot*", "/robot3/amcl"));
  EXPECT_TRUE(glob_match("/robot?/amcl", "/robot3/amcl"));
  EXPECT_FALSE(glob_match("/robot?/amcl", "/robot13/amcl"));
  EXPECT_FALSE(glob_match("/robot3", "/robot3/amcl"));
}

}  // namespace
}  // namespace vellumor
