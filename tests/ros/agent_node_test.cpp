// The agent's node on the scripted graph (no script: an empty graph besides
// this process's own nodes).
#include "ros/agent_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ros/parameter_overrides.hpp"

namespace vellumor {
namespace {

// Matches on name and namespace together and ignores the enclave. A failed listing returns false
// but also records a failed expectation, so a caller that expects false can't pass merely because
// the query broke.
bool listed(const AgentNode& observer, const std::string& name, const std::string& namespace_) {
  std::vector<NodeEntry> nodes;
  auto done = observer.get_node_names_with_enclaves(nodes);
  EXPECT_TRUE(done.has_value());
  if (!done) return false;
  return std::any_of(nodes.begin(), nodes.end(), [&](const NodeEntry& node) {
    return node.name == name && node.namespace_ == namespace_;
  });
}

TEST(AgentNode, JoinsTheGraphUnderItsNameAndNamespace) {
  auto node = create_agent_node("tarnwick", "_discovery");
  ASSERT_TRUE(node.has_value()) << to_string(node.error());
  EXPECT_NE(node->handle(), nullptr);
  // The namespace was given as "_discovery" without a slash; the graph reports it in absolute
  // form, so the lookup has to use "/_discovery".
  EXPECT_TRUE(listed(*node, "tarnwick", "/_discovery"));
}

TEST(AgentNode, AnEmptyNamespaceIsTheRoot) {
  auto node = create_agent_node("rooted", "");
  ASSERT_TRUE(node.has_value()) << to_string(node.error());
  EXPECT_TRUE(listed(*node, "rooted", "/"));
}

TEST(AgentNode, LeavesTheGraphWhenDestroyed) {
  auto observer = create_agent_node("observer", "watch");
  ASSERT_TRUE(observer.has_value());
  {
    // The inner scope ends this node's life before the second listing. The observer sits outside
    // it because a live node is needed to ask the graph.
    auto leaving = create_agent_node("leaving", "watch");
    ASSERT_TRUE(leaving.has_value());
    EXPECT_TRUE(listed(*observer, "leaving", "/watch"));
  }
  EXPECT_FALSE(listed(*observer, "leaving", "/watch"));
}

TEST(AgentNode, MovingKeepsTheHandle) {
  auto node = create_agent_node("moved", "");
  ASSERT_TRUE(node.has_value());
  // Read before the move, since afterwards only the new object may be relied on to hold the
  // handle.
  const rcl_node_s* handle = node->handle();
  AgentNode moved = std::move(*node);
  EXPECT_EQ(moved.handle(), handle);
  EXPECT_TRUE(listed(moved, "moved", "/"));
}

TEST(AgentNode, TheLibraryJudgesNamesAndNamespaces) {
  struct Case {
    std::string_view name, namespace_;
    std::int32_t code;
  };
  // Bad names give 201, bad namespaces 202, and an embedded NUL in either gives 11. The NUL rows
  // pass an explicit length of 3, because a view built from the bare literal would end at "a" or
  // "n" and lose the NUL.
  for (auto [name, namespace_, code] : std::array<Case, 7>{{{"", "", 201},
                                                            {"my-node", "", 201},
                                                            {"2fast", "", 201},
                                                            {"ok", "bad-ns", 202},
                                                            {"ok", "a//b", 202},
                                                            {std::string_view("a\0b", 3), "", 11},
                                                            {"ok", std::string_view("n\0s", 3), 11}}}) {
    auto node = create_agent_node(name, namespace_);
    ASSERT_FALSE(node.has_value()) << name << " in " << namespace_;
    EXPECT_EQ(to_string(node.error()), to_string(RclError{code})) << name << " in " << namespace_;
  }
}

TEST(ParameterOverrides, SelectorsThatApplyToTheNode) {
  struct Case {
    std::string_view selector;
    bool selects;
  };
  for (auto [selector, selects] : std::array<Case, 8>{{{"/**", true},
                                                       {"**", true},
                                                       {"/_discovery/tarnwick", true},
                                                       {"tarnwick", true},
                                                       {"/tarnwick", false},
                                                       {"/*", false},
                                                       {"other", false},
                                                       {"", false}}}) {
    EXPECT_EQ(selects_node(selector, "/_discovery/tarnwick", "tarnwick"), selects) << selector;
  }
}

}  // namespace
}  // namespace vellumor
