// The naming rules of rcl_node_init and of the by-node queries, and ROS_DOMAIN_ID in rcl_init.
#include <gtest/gtest.h>

#include <string>

#include "graph_reader.hpp"
#include "rcl_fixture.hpp"

namespace vellumor::rcl_lite::testing {
namespace {

struct NodeNameCase {
  std::string name;
  std::string namespace_;
  rcl_ret_t expected;
  std::string listed_namespace;  // after a successful init
};

class NodeInitNames : public ScriptedGraph, public ::testing::WithParamInterface<NodeNameCase> {};

// No script is set, so after a successful init the graph holds just this node and the whole
// listing can be compared with one entry per array.
TEST_P(NodeInitNames, FollowRosNamingRules) {
  const NodeNameCase& c = GetParam();
  ASSERT_EQ(init_context(), RCL_RET_OK);
  rcl_node_options_t options = rcl_node_get_default_options();
  ASSERT_EQ(rcl_node_init(&node_, c.name.c_str(), c.namespace_.c_str(), &context_, &options), c.expected)
      << error_string();
  if (c.expected != RCL_RET_OK) {
    // TearDown finalises node_ whenever impl is set, so a failed init has to leave it null.
    EXPECT_EQ(node_.impl, nullptr);
    return;
  }
  EXPECT_STREQ(rcl_node_get_name(&node_), c.name.c_str());
  // The stored namespace can differ from the one passed in: "relative/ns" comes back as
  // "/relative/ns".
  EXPECT_STREQ(rcl_node_get_namespace(&node_), c.listed_namespace.c_str());
  rcl_ret_t code = RCL_RET_ERROR;
  NodeListing listing = list_nodes(&node_, &code);
  ASSERT_EQ(code, RCL_RET_OK);
  EXPECT_EQ(listing, (NodeListing{{c.name}, {c.listed_namespace}, {"/"}}));
}

// These pairs sit on both sides of the length limits. A name passes with 255 characters and fails
// with 256. For a namespace the leading slash counts, so 1 + 244 = 245 characters pass and 1 + 245
// = 246 fail.
const std::string k255(255, 'a');
const std::string k256(256, 'a');
const std::string kNamespace245 = "/" + std::string(244, 'n');
const std::string kNamespace246 = "/" + std::string(245, 'n');

// Failing rows leave listed_namespace empty, since the test returns before reading it. The row
// with both a bad name and a bad namespace expects the code for the name, which pins down the
// order of the two checks.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeInitNames,
    ::testing::Values(NodeNameCase{"tarnwick", "/_discovery", RCL_RET_OK, "/_discovery"},
                      NodeNameCase{"_x9", "", RCL_RET_OK, "/"},                      // empty: root
                      NodeNameCase{"n", "/", RCL_RET_OK, "/"},                       //
                      NodeNameCase{"n", "relative/ns", RCL_RET_OK, "/relative/ns"},  // "/" prepended
                      NodeNameCase{k255, "/", RCL_RET_OK, "/"},                      // longest name
                      NodeNameCase{"n", kNamespace245, RCL_RET_OK, kNamespace245},   // longest namespace
                      NodeNameCase{"", "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{"my-node", "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{"9lives", "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{"a/b", "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{"caf\xc3\xa9", "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{k256, "/", RCL_RET_NODE_INVALID_NAME, ""},
                      NodeNameCase{"bad name", "bad//ns", RCL_RET_NODE_INVALID_NAME, ""},  // name first
                      NodeNameCase{"n", "/ns/", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", "//", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", "/a//b", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", "/1a", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", "/a-b", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", "~/a", RCL_RET_NODE_INVALID_NAMESPACE, ""},
                      NodeNameCase{"n", kNamespace246, RCL_RET_NODE_INVALID_NAMESPACE, ""}));

// Holds plain pointers, not std::string as NodeNameCase does, so that a row can pass a null name.
struct ByNodeCase {
  const char* name;
  const char* namespace_;
  rcl_ret_t expected;
};

class ByNodeNames : public ScriptedGraph, public ::testing::WithParamInterface<ByNodeCase> {};

// The query is stricter than node init about a missing slash: "ns" is refused here, while
// rcl_node_init turns "relative/ns" into "/relative/ns". A well-formed name or namespace that
// matches no node gets RCL_RET_NODE_NAME_NON_EXISTENT, so syntax errors and failed lookups stay
// apart.
TEST_P(ByNodeNames, CheckedLikeNodeInit) {
  // The script gives talker no namespace, which places it in the root; that is why the row with
  // "/" finds it and the row with "/other" does not.
  use_script(R"({"nodes": [{"name": "talker", "publishers": [["/chatter", ["std_msgs/msg/String"]]]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK);
  rcl_ret_t code = RCL_RET_OK;
  NamesAndTypesList list = publishers_of(&node_, GetParam().name, GetParam().namespace_, &code);
  EXPECT_EQ(code, GetParam().expected) << error_string();
  if (code == RCL_RET_OK) {
    EXPECT_EQ(list, (NamesAndTypesList{{"/chatter", {"std_msgs/msg/String"}}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ByNodeNames,
                         ::testing::Values(ByNodeCase{"talker", "/", RCL_RET_OK},
                                           ByNodeCase{"talker", "", RCL_RET_OK},  // empty is the root
                                           ByNodeCase{"bad-name", "/", RCL_RET_NODE_INVALID_NAME},
                                           ByNodeCase{"", "/", RCL_RET_NODE_INVALID_NAME},
                                           ByNodeCase{"talker", "ns", RCL_RET_NODE_INVALID_NAMESPACE},
                                           ByNodeCase{"talker", "/ns/", RCL_RET_NODE_INVALID_NAMESPACE},
                                           ByNodeCase{"listener", "/", RCL_RET_NODE_NAME_NON_EXISTENT},
                                           ByNodeCase{"talker", "/other", RCL_RET_NODE_NAME_NON_EXISTENT},
                                           ByNodeCase{nullptr, "/", RCL_RET_INVALID_ARGUMENT}));

struct DomainIdCase {
  const char* value;
  rcl_ret_t expected;
  const char* message;  // the error string on failure
};

class DomainId : public ScriptedGraph, public ::testing::WithParamInterface<DomainIdCase> {};

TEST_P(DomainId, IsAWholeNumberUpTo232) {
  // Must be set before init_context, because rcl_init reads the variable. TearDown unsets it, so
  // one row cannot affect the next.
  setenv("ROS_DOMAIN_ID", GetParam().value, 1);
  EXPECT_EQ(init_context(), GetParam().expected);
  if (GetParam().expected != RCL_RET_OK) {
    EXPECT_EQ(error_string(), GetParam().message);
    // With impl null, TearDown skips both the shutdown and the fini of the context.
    EXPECT_EQ(context_.impl, nullptr);
  }
}

constexpr const char* kNotIntegral = "ROS_DOMAIN_ID is not an integral number";
constexpr const char* kOutOfRange = "ROS_DOMAIN_ID is out of range";

// A sign is accepted, so "-1" is a number that is out of range, while "-" alone is no number. A
// value with too many digits to fit an integer also counts as out of range, not as a parse
// failure. A leading space, a fraction or trailing letters make the text non-integral.
INSTANTIATE_TEST_SUITE_P(
    Table, DomainId,
    ::testing::Values(DomainIdCase{"", RCL_RET_OK, ""}, DomainIdCase{"0", RCL_RET_OK, ""},
                      DomainIdCase{"42", RCL_RET_OK, ""}, DomainIdCase{"232", RCL_RET_OK, ""},
                      DomainIdCase{"+5", RCL_RET_OK, ""}, DomainIdCase{"233", RCL_RET_ERROR, kOutOfRange},
                      DomainIdCase{"-1", RCL_RET_ERROR, kOutOfRange},
                      DomainIdCase{"99999999999999999999999", RCL_RET_ERROR, kOutOfRange},
                      DomainIdCase{"abc", RCL_RET_ERROR, kNotIntegral},
                      DomainIdCase{"12abc", RCL_RET_ERROR, kNotIntegral},
                      DomainIdCase{" 7", RCL_RET_ERROR, kNotIntegral},
                      DomainIdCase{"1.5", RCL_RET_ERROR, kNotIntegral},
                      DomainIdCase{"-", RCL_RET_ERROR, kNotIntegral}));

}  // namespace
}  // namespace vellumor::rcl_lite::testing
