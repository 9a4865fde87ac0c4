/*
 * Checks, through a table of arguments and expected pairs, how the node argument is split at its
 * slashes into a name and a namespace.
 */
#include <gtest/gtest.h>

#include <array>

#include "main/startup.hpp"

namespace vellumor {
namespace {

TEST(SplitNodeArgument, CutsNameAndNamespace) {
  struct Case {
    std::string_view argument;
    NodePath path;
  };
  // Empty segments are skipped and anything after the second is dropped, so "/a/b/c" gives a and
  // b. Blanks and hyphens stay.
  for (const auto& [argument, path] :
       std::array<Case, 10>{{{"/tarnwick/_discovery", {"tarnwick", "_discovery"}},
                             {"/a/b/c", {"a", "b"}},
                             {"foo", {"foo", ""}},
                             {"//x//", {"x", ""}},
                             {"a//b", {"a", "b"}},
                             {"", {"", ""}},
                             {"/", {"", ""}},
                             {"///", {"", ""}},
                             {"my-node/ns", {"my-node", "ns"}},
                             {" / ", {" ", " "}}}}) {
    EXPECT_EQ(split_node_argument(argument), path) << '"' << argument << '"';
  }
}

}  // namespace
}  // namespace vellumor
