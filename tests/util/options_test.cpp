// The one reading of "--name VALUE" and "--name=VALUE" that vellumor-store and vellumor-view share.

#include "util/options.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellumor {
namespace {

TEST(Options, BothSpellingsAndTheirEdges) {
  struct Case {
    std::vector<std::string_view> args;
    bool is_option;
    std::optional<std::string_view> value;
    std::size_t next;  // i after the value was taken
  };
  const std::vector<Case> cases = {
      {{"--db", "host=x"}, true, "host=x", 1},
      {{"--db=host=x"}, true, "host=x", 0},
      {{"--db="}, true, "", 0},
      {{"--db", "--source"}, true, "--source", 1},  // a value may look like an option
      {{"--db"}, true, std::nullopt, 0},
      {{"--dbx", "y"}, false, std::nullopt, 0},
      {{"--d", "y"}, false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[0]));
    EXPECT_EQ(is_option(c.args[0], "--db"), c.is_option);
    if (!c.is_option) continue;
    std::size_t i = 0;
    EXPECT_EQ(option_value(c.args, i, "--db"), c.value);
    EXPECT_EQ(i, c.next);
  }
}

}  // namespace
}  // namespace vellumor
