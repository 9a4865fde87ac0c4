/*
 * Feeds a GraphCache the events DDS discovery would deliver and checks the ROS graph it answers
 * with. Three inputs are combined: participants with their enclave, endpoints with their DDS topic
 * and type, and samples that say which node owns which endpoint GIDs. GIDs tie them together, so
 * the tests build them from a participant number and an entity number. Most tests change the
 * fixture's small graph by one or two events and query again. The last three start from an empty
 * cache to check name order, events out of order and the limit on unseen participants.
 */
#include "graph_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumor::dds {
namespace {

// Entity 0xc1 stands for the participant itself in these tests, so endpoints must use other
// numbers.
Gid gid(std::uint8_t participant, std::uint8_t entity) {
  Gid out;
  out.bytes[0] = 0x01, out.bytes[1] = 0x10, out.bytes[2] = participant, out.bytes[15] = entity;
  return out;
}

// The participant's GID is derived from the same number as the endpoint's, so an endpoint belongs
// to the participant that its own GID names.
DiscoveredEndpoint endpoint(std::uint8_t participant, std::uint8_t entity, EndpointKind kind,
                            std::string topic, std::string type) {
  EndpointQos qos;
  qos.depth = entity;  // tells endpoints apart in expectations
  return DiscoveredEndpoint{gid(participant, entity), gid(participant, 0xc1), kind,
                            std::move(topic),         std::move(type),        qos};
}

constexpr auto W = EndpointKind::Writer;
constexpr auto R = EndpointKind::Reader;

// Participant 1: node /talker with a publisher, a subscription, a service and a client.
// Participant 2: node /ns/listener subscribing to /chatter, plus a writer no node claims.
class GraphCacheTest : public testing::Test {
 protected:
  // NodeEntities takes namespace, name, readers, then writers. Writer 9 of participant 2 is left
  // out of the sample on purpose, which gives the tests an endpoint without a node.
  void SetUp() override {
    cache.add_participant(gid(1, 0xc1), "/");
    cache.add_participant(gid(2, 0xc1), "/secure");
    cache.add_endpoint(endpoint(1, 3, W, "rt/chatter", "std_msgs::msg::dds_::String_"));
    cache.add_endpoint(endpoint(1, 4, R, "rt/cmd", "geometry_msgs::msg::dds_::Twist_"));
    cache.add_endpoint(endpoint(1, 5, R, "rq/addRequest", "ex::srv::dds_::Add_Request_"));
    cache.add_endpoint(endpoint(1, 6, W, "rr/addReply", "ex::srv::dds_::Add_Response_"));
    cache.add_endpoint(endpoint(1, 7, W, "rq/getRequest", "ex::srv::dds_::Get_Request_"));
    cache.add_endpoint(endpoint(1, 8, R, "rr/getReply", "ex::srv::dds_::Get_Response_"));
    cache.add_endpoint(endpoint(2, 3, R, "rt/chatter", "std_msgs::msg::dds_::String_"));
    cache.add_endpoint(endpoint(2, 9, W, "rt/orphan", "std_msgs::msg::dds_::Empty_"));
    cache.update_participant_entities(ParticipantEntities{
        gid(1, 0xc1),
        {NodeEntities{"/", "talker", {gid(1, 4), gid(1, 5), gid(1, 8)}, {gid(1, 3), gid(1, 6), gid(1, 7)}}}});
    cache.update_participant_entities(
        ParticipantEntities{gid(2, 0xc1), {NodeEntities{"/ns", "listener", {gid(2, 3)}, {}}}});
  }

  // Takes the name before the namespace, the reverse of NodeEntities. An unknown node fails the
  // test but still returns an empty list, so the caller's comparison can run; tests that expect no
  // answer ask the cache directly.
  NamesAndTypes by_node(NodeQuery query, const char* name, const char* ns) {
    auto result = cache.names_and_types_by_node(query, name, ns, true);
    EXPECT_TRUE(result.has_value()) << name;
    return result.value_or(NamesAndTypes{});
  }

  GraphCache cache;
};

TEST_F(GraphCacheTest, ListsNodesWithTheirParticipantsEnclave) {
  // Each entry is name, namespace, enclave. The enclave comes from add_participant, not from the
  // node sample.
  EXPECT_EQ(cache.node_listing(),
            (std::vector<NodeListing>{{"talker", "/", "/"}, {"listener", "/ns", "/secure"}}));
}

TEST_F(GraphCacheTest, AnswersByNodeQueriesFromTheNodesEndpoints) {
  using NT = NamesAndTypes;
  // The node has writers 3, 6 and 7, but 6 and 7 carry a service reply and a request, so only the
  // one under rt/ counts as a publisher.
  EXPECT_EQ(by_node(NodeQuery::Publishers, "talker", "/"), (NT{{"/chatter", {"std_msgs/msg/String"}}}));
  EXPECT_EQ(by_node(NodeQuery::Subscribers, "talker", "/"), (NT{{"/cmd", {"geometry_msgs/msg/Twist"}}}));
  // A server reads requests; a client reads replies.
  EXPECT_EQ(by_node(NodeQuery::Services, "talker", "/"), (NT{{"/add", {"ex/srv/Add"}}}));
  EXPECT_EQ(by_node(NodeQuery::Clients, "talker", "/"), (NT{{"/get", {"ex/srv/Get"}}}));
  EXPECT_EQ(by_node(NodeQuery::Subscribers, "listener", "/ns"), (NT{{"/chatter", {"std_msgs/msg/String"}}}));
  // A known node without publishers gives an empty list, unlike an unknown node, which gives no
  // value.
  EXPECT_EQ(by_node(NodeQuery::Publishers, "listener", "/ns"), NT{});
  // With false the names stay as DDS has them, but the service topics are still left out.
  EXPECT_EQ(cache.names_and_types_by_node(NodeQuery::Publishers, "talker", "/", false),
            (NT{{"rt/chatter", {"std_msgs::msg::dds_::String_"}}}));
}

TEST_F(GraphCacheTest, UnknownNodesHaveNoAnswer) {
  // Name and namespace must both match: talker exists, but in "/".
  EXPECT_FALSE(cache.names_and_types_by_node(NodeQuery::Publishers, "talker", "/ns", true).has_value());
  EXPECT_FALSE(cache.names_and_types_by_node(NodeQuery::Publishers, "nobody", "/", true).has_value());
}

TEST_F(GraphCacheTest, ListsTopicsAndServicesSorted) {
  // /orphan is listed although no node claims its writer, so this listing follows endpoints rather
  // than node samples.
  EXPECT_EQ(cache.topic_names_and_types(true), (NamesAndTypes{{"/chatter", {"std_msgs/msg/String"}},
                                                              {"/cmd", {"geometry_msgs/msg/Twist"}},
                                                              {"/orphan", {"std_msgs/msg/Empty"}}}));
  // /get has only a client in this graph, and that is enough for the service to be listed.
  EXPECT_EQ(cache.service_names_and_types(),
            (NamesAndTypes{{"/add", {"ex/srv/Add"}}, {"/get", {"ex/srv/Get"}}}));
}

TEST_F(GraphCacheTest, EndpointsCarryTheirNodeOrUnknown) {
  // The query takes the DDS topic name, while the type in the result is already in ROS form. Depth
  // 3 is the entity number set by endpoint(), which shows that the QoS belongs to this very
  // writer.
  const auto publishers = cache.endpoints_by_topic(W, "rt/chatter");
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(publishers[0].node_name, "talker");
  EXPECT_EQ(publishers[0].node_namespace, "/");
  EXPECT_EQ(publishers[0].type, "std_msgs/msg/String");
  EXPECT_EQ(publishers[0].gid, gid(1, 3));
  EXPECT_EQ(publishers[0].qos.depth, 3u);
  const auto subscribers = cache.endpoints_by_topic(R, "rt/chatter");
  ASSERT_EQ(subscribers.size(), 1u);
  EXPECT_EQ(subscribers[0].node_name, "listener");
  const auto orphan = cache.endpoints_by_topic(W, "rt/orphan");
  ASSERT_EQ(orphan.size(), 1u);
  EXPECT_EQ(orphan[0].node_name, kUnknownNodeName);
  EXPECT_EQ(orphan[0].node_namespace, kUnknownNodeNamespace);
  EXPECT_TRUE(cache.endpoints_by_topic(W, "rt/nothing").empty());
}

TEST_F(GraphCacheTest, ParticipantTakesNodesAndEndpointsWithIt) {
  // One call must clear everything of participant 2. Topic /chatter stays because participant 1
  // still writes it, but its reader is gone.
  cache.remove_participant(gid(2, 0xc1));
  EXPECT_EQ(cache.node_listing(), (std::vector<NodeListing>{{"talker", "/", "/"}}));
  EXPECT_TRUE(cache.endpoints_by_topic(R, "rt/chatter").empty());
  EXPECT_EQ(cache.topic_names_and_types(true).size(), 2u);  // /orphan went with its participant
  EXPECT_FALSE(cache.names_and_types_by_node(NodeQuery::Subscribers, "listener", "/ns", true).has_value());
}

TEST_F(GraphCacheTest, NewSampleReplacesTheParticipantsNodes) {
  // The sample replaces the old list and is not merged into it. Writer 9 gains an owner, while
  // reader 3 is no longer listed and falls back to the unknown name, though the endpoint itself
  // remains.
  cache.update_participant_entities(
      ParticipantEntities{gid(2, 0xc1), {NodeEntities{"/", "other", {}, {gid(2, 9)}}}});
  EXPECT_EQ(cache.node_listing(),
            (std::vector<NodeListing>{{"talker", "/", "/"}, {"other", "/", "/secure"}}));
  EXPECT_FALSE(cache.names_and_types_by_node(NodeQuery::Subscribers, "listener", "/ns", true).has_value());
  EXPECT_EQ(cache.endpoints_by_topic(W, "rt/orphan").at(0).node_name, "other");
  EXPECT_EQ(cache.endpoints_by_topic(R, "rt/chatter").at(0).node_name, kUnknownNodeName);
}

TEST_F(GraphCacheTest, RemovedEndpointLeavesTopicWhenLast) {
  // The count drops from 3 to 2 as /orphan loses its only endpoint. The second call names a GID
  // that is gone and must not disturb the counts of other topics.
  cache.remove_endpoint(gid(2, 9));
  cache.remove_endpoint(gid(2, 9));  // twice is harmless
  EXPECT_EQ(cache.topic_names_and_types(true).size(), 2u);
  cache.remove_endpoint(gid(1, 3));
  EXPECT_EQ(cache.topic_names_and_types(true).size(), 2u);  // /chatter still has its reader
  EXPECT_TRUE(cache.endpoints_by_topic(W, "rt/chatter").empty());
}

TEST_F(GraphCacheTest, TypesPerNameAreSortedAndUnique) {
  // Type b arrives before a, and a arrives from two participants, so neither arrival order nor
  // repeats may show in the result.
  cache.add_endpoint(endpoint(1, 20, W, "rt/chatter", "b::msg::dds_::B_"));
  cache.add_endpoint(endpoint(1, 21, W, "rt/chatter", "a::msg::dds_::A_"));
  cache.add_endpoint(endpoint(2, 22, W, "rt/chatter", "a::msg::dds_::A_"));
  // Writer 21 is listed twice and must add its type once. Writer 22 is in no node's sample and so
  // counts only for the topic listing.
  cache.update_participant_entities(ParticipantEntities{
      gid(1, 0xc1), {NodeEntities{"/", "talker", {}, {gid(1, 3), gid(1, 20), gid(1, 21), gid(1, 21)}}}});
  const NamesAndTypes expected{{"/chatter", {"a/msg/A", "b/msg/B", "std_msgs/msg/String"}}};
  EXPECT_EQ(cache.names_and_types_by_node(NodeQuery::Publishers, "talker", "/", true), expected);
  EXPECT_EQ(cache.topic_names_and_types(true).front(), expected.front());
}

// Two participants may each announce a node /talker. Their endpoints are not merged: the query
// answers from one node, and once participant 1 leaves, the same query finds the other.
TEST_F(GraphCacheTest, SameNodeTwiceIsListedTwiceAndTheFirstAnswers) {
  cache.add_participant(gid(3, 0xc1), "/");
  cache.add_endpoint(endpoint(3, 3, W, "rt/other", "std_msgs::msg::dds_::String_"));
  cache.update_participant_entities(
      ParticipantEntities{gid(3, 0xc1), {NodeEntities{"/", "talker", {}, {gid(3, 3)}}}});
  EXPECT_EQ(cache.node_listing().size(), 3u);
  EXPECT_EQ(by_node(NodeQuery::Publishers, "talker", "/"),
            (NamesAndTypes{{"/chatter", {"std_msgs/msg/String"}}}));
  cache.remove_participant(gid(1, 0xc1));
  EXPECT_EQ(by_node(NodeQuery::Publishers, "talker", "/"),
            (NamesAndTypes{{"/other", {"std_msgs/msg/String"}}}));
}

TEST_F(GraphCacheTest, NodesOwnWhatTheirSampleListsButEndpointsNameTheirOwnParticipantsNode) {
  // Participant 2 claims a writer of participant 1. The query by node follows the claim, but the
  // endpoint looks for its owner only among its own participant's nodes, so a foreign sample
  // cannot rename it.
  cache.update_participant_entities(
      ParticipantEntities{gid(2, 0xc1), {NodeEntities{"/ns", "listener", {gid(2, 3)}, {gid(1, 3)}}}});
  EXPECT_EQ(by_node(NodeQuery::Publishers, "listener", "/ns"),
            (NamesAndTypes{{"/chatter", {"std_msgs/msg/String"}}}));
  EXPECT_EQ(cache.endpoints_by_topic(W, "rt/chatter").at(0).node_name, "talker");
}

// The listings walk indexes kept in ROS name order; they must follow topics that come and go in
// any order, and merge a service's request and reply topics.
TEST(GraphCache, ListingsStayInNameOrderAsTopicsComeAndGo) {
  GraphCache cache;
  cache.add_participant(gid(1, 0xc1), "/");
  const char* topics[] = {"rt/m", "rt/b", "rt/z", "rt/a", "rt/k", "rt/c"};
  std::uint8_t entity = 10;
  // Entities run from 10 in array order, so rt/m is 10, rt/b is 11 and rt/z is 12; the removal
  // below relies on that.
  for (const char* topic : topics) cache.add_endpoint(endpoint(1, entity++, W, topic, "p::msg::dds_::T_"));
  cache.add_endpoint(endpoint(1, 30, W, "rt/b", "p::msg::dds_::A_"));  // a second type on /b
  cache.remove_endpoint(gid(1, 12));                                   // /z goes
  // A topic that has only a reader must take its place in the order too, here between /c and /k.
  cache.add_endpoint(endpoint(1, 31, R, "rt/e", "p::msg::dds_::T_"));
  EXPECT_EQ(cache.topic_names_and_types(true), (NamesAndTypes{{"/a", {"p/msg/T"}},
                                                              {"/b", {"p/msg/A", "p/msg/T"}},
                                                              {"/c", {"p/msg/T"}},
                                                              {"/e", {"p/msg/T"}},
                                                              {"/k", {"p/msg/T"}},
                                                              {"/m", {"p/msg/T"}}}));
  EXPECT_EQ(cache.topic_names_and_types(false).front(),
            (NamesAndTypes::value_type{"rt/a", {"p::msg::dds_::T_"}}));

  // /s: request and reply topics with different service types; /q: no service type at all.
  cache.add_endpoint(endpoint(1, 40, R, "rr/sReply", "x::srv::dds_::S_Response_"));
  cache.add_endpoint(endpoint(1, 41, R, "rq/sRequest", "w::srv::dds_::S_Request_"));
  // The topic name alone makes /q a service. Its type is not a service type, so the type list
  // stays empty but the entry is kept.
  cache.add_endpoint(endpoint(1, 42, R, "rq/qRequest", "p::msg::dds_::T_"));
  cache.add_endpoint(endpoint(1, 43, W, "rq/rRequest", "r::srv::dds_::R_Request_"));
  EXPECT_EQ(cache.service_names_and_types(),
            (NamesAndTypes{{"/q", {}}, {"/r", {"r/srv/R"}}, {"/s", {"w/srv/S", "x/srv/S"}}}));
  // Service /s lives on through its reply topic and loses only the type that the request brought.
  // /r had a single endpoint and disappears.
  cache.remove_endpoint(gid(1, 41));
  cache.remove_endpoint(gid(1, 43));
  EXPECT_EQ(cache.service_names_and_types(), (NamesAndTypes{{"/q", {}}, {"/s", {"x/srv/S"}}}));
  // Removing the participant must empty the ordered indexes as well; an entry left behind would
  // still show up in the listings.
  cache.remove_participant(gid(1, 0xc1));
  EXPECT_TRUE(cache.topic_names_and_types(true).empty());
  EXPECT_TRUE(cache.service_names_and_types().empty());
}

TEST(GraphCache, ArrivalOrderDoesNotMatter) {
  GraphCache cache;
  // The sample arrives before both the participant and the writer it names, so the cache has to
  // keep it until they turn up.
  cache.update_participant_entities(
      ParticipantEntities{gid(1, 0xc1), {NodeEntities{"/", "early", {}, {gid(1, 3)}}}});
  cache.add_endpoint(endpoint(1, 3, W, "rt/t", "p::msg::dds_::T_"));
  EXPECT_TRUE(cache.node_listing().empty());  // the participant itself is not seen yet
  // The owner's name is already known here, although the node listing still waits for the
  // participant.
  EXPECT_EQ(cache.endpoints_by_topic(W, "rt/t").at(0).node_name, "early");
  cache.add_participant(gid(1, 0xc1), "/");
  EXPECT_EQ(cache.node_listing(), (std::vector<NodeListing>{{"early", "/", "/"}}));
  cache.remove_participant(gid(1, 0xc1));
  EXPECT_TRUE(cache.node_listing().empty());
  // The early sample must be gone with the participant too, otherwise it would still count as an
  // unseen one.
  EXPECT_EQ(cache.endpoint_count(), 0u);
  EXPECT_EQ(cache.participant_count(), 0u);
}

TEST(GraphCache, SamplesAboutUnseenParticipantsAreBounded) {
  GraphCache cache;
  for (std::size_t i = 0; i < GraphCache::kMaxUnseenParticipants + 100; ++i) {
    Gid made_up;
    // The counter is spread over two bytes to keep the GIDs distinct past 255: i = 300 gives 44
    // and 1. With one byte they would repeat and might never reach the limit.
    made_up.bytes[0] = static_cast<std::uint8_t>(i), made_up.bytes[1] = static_cast<std::uint8_t>(i >> 8);
    cache.update_participant_entities(ParticipantEntities{made_up, {NodeEntities{"/", "ghost", {}, {}}}});
  }
  // Unseen participants are included in this count, which stops at the limit although 100 more
  // samples came. None of their nodes are listed.
  EXPECT_EQ(cache.participant_count(), GraphCache::kMaxUnseenParticipants);
  EXPECT_TRUE(cache.node_listing().empty());
  // The limit applies only to samples about unseen participants. A participant that has been added
  // is accepted with the store full, and so is its sample.
  cache.add_participant(gid(9, 0xc1), "/");  // a real one still gets in
  cache.update_participant_entities(ParticipantEntities{gid(9, 0xc1), {NodeEntities{"/", "real", {}, {}}}});
  EXPECT_EQ(cache.node_listing(), (std::vector<NodeListing>{{"real", "/", "/"}}));
}

}  // namespace
}  // namespace vellumor::dds
