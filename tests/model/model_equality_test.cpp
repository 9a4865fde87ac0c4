/*
 * Checks equality of whole graph snapshots and the handling of node keys and copies. The helpers
 * build one small reference graph from scratch on each call, and each table row changes a second
 * one and says whether the two still count as equal. Maps compare without regard to order, while
 * lists of endpoints and types compare element by element.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/model.hpp"

namespace vellumor {
namespace {

// Only the node name varies; the other fields are fixed, so two endpoints differ in nothing but
// their name.
EndpointInfo endpoint(std::string node_name) {
  EndpointInfo info{std::move(node_name), "/", "std_msgs/msg/String", {}};
  info.qos_profile.history = QosHistory::KeepLast;
  info.qos_profile.depth = 10;
  info.qos_profile.deadline = {1, 500};
  return info;
}

// The first field is the enclave and the next one the publishers. The order in which the
// publishers go in is the reverse of the one used in the row about another filling order.
NodeProperties talker() {
  NodeProperties node{"/", {}, {}, {}, {}};
  node.publishers.insert_or_assign("/chatter", "std_msgs/msg/String");
  node.publishers.insert_or_assign("/rosout", "rcl_interfaces/msg/Log");
  return node;
}

// Two publishers with different names, so that swapping them makes a visible difference.
TopicProperties chatter() {
  return TopicProperties{{"std_msgs/msg/String"}, {endpoint("a"), endpoint("b")}, {}};
}

// Returns a new graph each time, so a change made for one row cannot leak into the reference or
// into another row.
GraphSnapshot graph() {
  GraphSnapshot snapshot;
  snapshot.nodes.insert_or_assign(NodeKey{"talker", "/"}, talker());
  snapshot.topics.insert_or_assign("/chatter", chatter());
  snapshot.services.insert_or_assign("/talker/list", ServiceProperties{{"srv/A", "srv/B"}});
  return snapshot;
}

struct EqualityCase {
  const char* what;
  std::function<void(GraphSnapshot&)> change;  // applied to the second of two equal graphs
  bool equal;
};

class SnapshotEquality : public testing::TestWithParam<EqualityCase> {};

// Compares in both directions. With one service more, for instance, a comparison that only looked
// up the left side's entries on the right would notice the difference in one direction and miss it
// in the other.
TEST_P(SnapshotEquality, ComparesFieldByField) {
  const EqualityCase& c = GetParam();
  GraphSnapshot changed = graph();
  c.change(changed);
  EXPECT_EQ(graph() == changed, c.equal) << c.what;
  EXPECT_EQ(changed == graph(), c.equal) << c.what;
}

// find gives access for reading only. The cast is allowed because the snapshot behind it is not
// const, and /chatter has to be present, as the pointer is used without a check.
TopicProperties& topic(GraphSnapshot& g) { return const_cast<TopicProperties&>(*g.topics.find("/chatter")); }

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotEquality,
    testing::Values(
        EqualityCase{"unchanged", [](GraphSnapshot&) {}, true},
        EqualityCase{"node map filled in another order",
                     [](GraphSnapshot& g) {
                       NodeProperties node{"/", {}, {}, {}, {}};
                       node.publishers.insert_or_assign("/rosout", "rcl_interfaces/msg/Log");
                       node.publishers.insert_or_assign("/chatter", "std_msgs/msg/String");
                       g.nodes.insert_or_assign(NodeKey{"talker", "/"}, node);
                     },
                     true},
        EqualityCase{"same node name in another namespace",
                     [](GraphSnapshot& g) {
                       // Built anew, since inserting under the other key would leave the first
                       // node in place and give two nodes. Topics and services are carried over so
                       // that the namespace is the sole difference.
                       GraphSnapshot moved;
                       moved.nodes.insert_or_assign(NodeKey{"talker", "/other"}, talker());
                       moved.topics = g.topics;
                       moved.services = g.services;
                       g = moved;
                     },
                     false},
        EqualityCase{"a publisher's type differs",
                     [](GraphSnapshot& g) {
                       // Replaces one value under a present key, so the number of publishers stays
                       // the same and only the type differs.
                       NodeProperties node = talker();
                       node.publishers.insert_or_assign("/chatter", "std_msgs/msg/Int32");
                       g.nodes.insert_or_assign(NodeKey{"talker", "/"}, node);
                     },
                     false},
        EqualityCase{"the publisher is a subscriber instead",
                     [](GraphSnapshot& g) {
                       // The same map moves from the publishers into the next field, the
                       // subscribers. Comparing merged endpoints would not notice it.
                       NodeProperties node{"/", {}, talker().publishers, {}, {}};
                       g.nodes.insert_or_assign(NodeKey{"talker", "/"}, node);
                     },
                     false},
        EqualityCase{"endpoints in another order",
                     [](GraphSnapshot& g) { std::swap(topic(g).publishers[0], topic(g).publishers[1]); },
                     false},
        EqualityCase{"topic types in another order",
                     [](GraphSnapshot& g) {
                       topic(g).types = {"b", "a"};
                     },
                     false},
        EqualityCase{"service types in another order",
                     [](GraphSnapshot& g) {
                       // The same two types in reverse. They form a list, not a set, so the order
                       // counts.
                       g.services.insert_or_assign("/talker/list", ServiceProperties{{"srv/B", "srv/A"}});
                     },
                     false},
        EqualityCase{"one service more",
                     [](GraphSnapshot& g) { g.services.insert_or_assign("/extra", ServiceProperties{}); },
                     false}));

TEST(GraphModel, EmptySnapshotHoldsThreeEmptyMaps) {
  GraphSnapshot empty;
  EXPECT_TRUE(empty.nodes.empty());
  EXPECT_TRUE(empty.topics.empty());
  EXPECT_TRUE(empty.services.empty());
  EXPECT_NE(empty, graph());
}

TEST(GraphModel, KeysOfOneNameInTwoNamespacesAreTwoNodes) {
  GraphSnapshot snapshot;
  snapshot.nodes.insert_or_assign(NodeKey{"talker", "/"}, talker());
  snapshot.nodes.insert_or_assign(NodeKey{"talker", "/robot"}, talker());
  // Name and namespace together form the key, so the second insertion adds an entry and does not
  // replace the first.
  EXPECT_EQ(snapshot.nodes.size(), 2U);
}

TEST(GraphModel, InsertingUnderAPresentKeyKeepsOneEntryWithTheSecondValue) {
  GraphSnapshot snapshot;
  snapshot.nodes.insert_or_assign(NodeKey{"talker", "/"}, talker());
  snapshot.nodes.insert_or_assign(NodeKey{"talker", "/"}, NodeProperties{"/second", {}, {}, {}, {}});
  ASSERT_EQ(snapshot.nodes.size(), 1U);
  // The enclave is the field that tells the two values apart, as it is "/" in talker() and
  // "/second" here.
  EXPECT_EQ(snapshot.nodes.find(NodeKey{"talker", "/"})->enclave, "/second");
}

TEST(GraphModel, DeepCopyOutlivesItsSource) {
  auto source = std::make_unique<TopicProperties>(chatter());
  TopicProperties copy = *source;
  // Destroys the source before the comparison, so a copy that still shared its storage would read
  // released memory.
  source.reset();
  EXPECT_EQ(copy, chatter());
}

}  // namespace
}  // namespace vellumor
