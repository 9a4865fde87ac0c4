// rcl-lite on Cyclone DDS, through its C API, against graph-peer processes on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "core/logging.hpp"
#include "dds_test_support.hpp"
#include "participant.hpp"
#include "rcl/logging.h"
#include "rcl/node_options.h"
#include "rcl_queries.hpp"
#include "rcutils/error_handling.h"

namespace vellumor::dds_test {
namespace {

// The two parts together are 9223372036854775807 ns, the largest signed 64-bit nanosecond count;
// the tests expect it wherever a duration was left unspecified.
constexpr rmw_time_t kInfinite{9223372036, 854775807};

// Builds an expected profile from the plain numbers of the rmw enums, so that an expectation fits
// on one line: history 1 is keep-last and 2 keep-all, reliability 1 reliable and 2 best-effort,
// durability 1 transient-local and 2 volatile, liveliness 1 automatic and 3 manual-by-topic.
// Fields without a parameter stay zero.
rmw_qos_profile_t qos(int history, std::size_t depth, int reliability, int durability, rmw_time_t deadline,
                      rmw_time_t lifespan, int liveliness, rmw_time_t lease) {
  rmw_qos_profile_t out{};
  out.history = static_cast<rmw_qos_history_policy_t>(history);
  out.depth = depth;
  out.reliability = static_cast<rmw_qos_reliability_policy_t>(reliability);
  out.durability = static_cast<rmw_qos_durability_policy_t>(durability);
  out.deadline = deadline;
  out.lifespan = lifespan;
  out.liveliness = static_cast<rmw_qos_liveliness_policy_t>(liveliness);
  out.liveliness_lease_duration = lease;
  return out;
}

// Polls until `done` holds; the listing calls inside it refresh the graph.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  // The condition is tried before the clock is looked at, so it runs at least once, and the last
  // try comes after the final sleep rather than before it.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A row matches only if name, namespace and enclave all agree. node_listing gives an empty list
// when its query fails, so a failed query also reads as not listed.
bool listed(const rcl_node_t* node, const NodeRow& row) {
  const auto nodes = node_listing(node);
  return std::find(nodes.begin(), nodes.end(), row) != nodes.end();
}

// Gives each test its own domain and one node, /test/probe, through whose view the graph is
// checked.
class RclDds : public testing::Test {
 protected:
  // rcl_init reads the environment, so the node is made once the domain is set.
  void SetUp() override {
    domain.apply_to_this_process();
    probe_node.emplace("probe", "/test");
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the node
    // without checking it again.
    ASSERT_TRUE(probe_node->ok()) << "rcl_init or rcl_node_init failed";
  }

  // A failed query becomes a map with the single key "<failed>". It differs from the empty map
  // too, so a test that expects no names cannot pass because the query failed.
  TypesByName names(ByNode which, const std::string& name, const std::string& ns) {
    auto result = by_node(probe_node->node(), which, name, ns);
    return std::holds_alternative<TypesByName>(result) ? std::get<TypesByName>(result)
                                                       : TypesByName{{"<failed>", {}}};
  }

  // Declared before the node and so destroyed after it: the node's context is shut down while the
  // domain is still held.
  PrivateDomain domain;
  std::optional<RclNode> probe_node;
};

TEST_F(RclDds, OwnNodeIsListedWithItsRosoutPublisher) {
  EXPECT_TRUE(listed(probe_node->node(), {"probe", "/test", "/"}));
  EXPECT_EQ(names(ByNode::Publishers, "probe", "/test"),
            (TypesByName{{"/rosout", {"rcl_interfaces/msg/Log"}}}));
  EXPECT_EQ(names(ByNode::Subscribers, "probe", "/test"), TypesByName{});
  // The exact comparison also shows that no other topic, such as the one discovery itself runs on,
  // leaks into the listing.
  EXPECT_EQ(topic_listing(probe_node->node()), (TypesByName{{"/rosout", {"rcl_interfaces/msg/Log"}}}));
  const auto rosout = endpoints(probe_node->node(), "/rosout", true);
  ASSERT_EQ(rosout.size(), 1u);
  EXPECT_EQ(rosout[0].node_name, "probe");
  EXPECT_EQ(rosout[0].node_namespace, "/test");
  EXPECT_EQ(rosout[0].type, "rcl_interfaces/msg/Log");
  // Keep-last 1000, reliable, transient-local, with a lifespan of 10 s; deadline and lease are
  // unspecified and so infinite.
  EXPECT_EQ(describe(rosout[0].qos), describe(qos(1, 1000, 1, 1, kInfinite, {10, 0}, 1, kInfinite)));
}

TEST_F(RclDds, UnknownNodeIsNodeNameNonExistent) {
  const auto result = by_node(probe_node->node(), ByNode::Publishers, "nobody", "/");
  ASSERT_TRUE(std::holds_alternative<rcl_ret_t>(result));
  // 203 is rcl's code for a node name that does not exist. An unknown topic, by contrast, is no
  // error and gives an empty list.
  EXPECT_EQ(std::get<rcl_ret_t>(result), 203);
  EXPECT_TRUE(endpoints(probe_node->node(), "/nothing", true).empty());
}

TEST_F(RclDds, PeersNodesEndpointsAndQosAsRmwReportsThem) {
  // The arguments are one flat list: each "node" opens a node, the endpoints after it belong to
  // that node, and an endpoint may be followed by its QoS options.
  GraphPeer peer(domain,
                 {"node", "/talker", "pub", "/chatter", "std_msgs/msg/String",
                  "keep_last=7,best_effort,transient_local,deadline=1.5,lifespan=2,lease=3,manual_by_topic",
                  "node", "/ns/listener", "sub", "/chatter", "std_msgs/msg/String", "node", "/ns/all", "sub",
                  "/everything", "std_msgs/msg/String", "keep_all,deadline=0.25"});
  // Waits for the endpoints as well as the nodes, since seeing a node does not mean that its
  // endpoints have been seen. The sizes of 1 are what the at(0) calls below rely on, hence ASSERT.
  ASSERT_TRUE(eventually([&] {
    return listed(probe_node->node(), {"talker", "/", "/"}) &&
           listed(probe_node->node(), {"listener", "/ns", "/"}) &&
           listed(probe_node->node(), {"all", "/ns", "/"}) &&
           endpoints(probe_node->node(), "/chatter", true).size() == 1 &&
           endpoints(probe_node->node(), "/chatter", false).size() == 1 &&
           endpoints(probe_node->node(), "/everything", false).size() == 1;
  }));
  EXPECT_EQ(names(ByNode::Publishers, "talker", "/"), (TypesByName{{"/chatter", {"std_msgs/msg/String"}}}));
  EXPECT_EQ(names(ByNode::Subscribers, "listener", "/ns"),
            (TypesByName{{"/chatter", {"std_msgs/msg/String"}}}));
  const auto publisher = endpoints(probe_node->node(), "/chatter", true).at(0);
  EXPECT_EQ(publisher.node_name, "talker");
  EXPECT_EQ(publisher.node_namespace, "/");
  EXPECT_EQ(publisher.type, "std_msgs/msg/String");
  // The options of /talker read back: keep_last=7 as history 1 with depth 7, deadline=1.5 as 1 s
  // and 500000000 ns, manual_by_topic as liveliness 3.
  EXPECT_EQ(describe(publisher.qos), describe(qos(1, 7, 2, 1, {1, 500000000}, {2, 0}, 3, {3, 0})));
  // Defaults read back as rmw gives them: unspecified durations infinite, liveliness automatic,
  // and a reader's lifespan infinite.
  const auto subscription = endpoints(probe_node->node(), "/chatter", false).at(0);
  EXPECT_EQ(subscription.node_name, "listener");
  EXPECT_EQ(describe(subscription.qos), describe(qos(1, 10, 1, 2, kInfinite, kInfinite, 1, kInfinite)));
  const auto keep_all = endpoints(probe_node->node(), "/everything", false).at(0);
  // Keep-all has no depth and reports 0; deadline=0.25 becomes 0 s and 250000000 ns.
  EXPECT_EQ(describe(keep_all.qos), describe(qos(2, 0, 1, 2, {0, 250000000}, kInfinite, 1, kInfinite)));
}

TEST_F(RclDds, ServersAndClientsByTheirReaders) {
  // /lonely has a client but no server, which shows whether a service is listed on the strength of
  // a client alone.
  GraphPeer peer(domain,
                 {"node", "/server", "srv", "/add", "example_interfaces/srv/AddTwoInts", "node", "/client",
                  "cli", "/add", "example_interfaces/srv/AddTwoInts", "cli", "/lonely", "x/srv/Y"});
  const TypesByName add{{"/add", {"example_interfaces/srv/AddTwoInts"}}};
  // Each side is waited for by itself, because server and client are discovered independently; the
  // count of 2 covers /add and /lonely.
  ASSERT_TRUE(eventually([&] {
    return names(ByNode::Services, "server", "/") == add &&
           names(ByNode::Clients, "client", "/").size() == 2 &&
           service_listing(probe_node->node()).size() == 2;
  }));
  // Server and client both read and write on the same service, so each must be told by which topic
  // it reads: the requests for a server, the replies for a client. Neither may show up in the
  // other's role.
  EXPECT_EQ(names(ByNode::Clients, "server", "/"), TypesByName{});
  EXPECT_EQ(names(ByNode::Services, "client", "/"), TypesByName{});
  EXPECT_EQ(service_listing(probe_node->node()),
            (TypesByName{{"/add", {"example_interfaces/srv/AddTwoInts"}}, {"/lonely", {"x/srv/Y"}}}));
  EXPECT_EQ(topic_listing(probe_node->node()).count("/add"), 0u);  // services are not topics
}

TEST_F(RclDds, NodeLeavingCleanlyIsGoneAtOnce) {
  // Both nodes live in one peer process, so /goes has to be withdrawn by itself while the process
  // stays up. It is the sole publisher of /only_mine, and the topic must vanish with it.
  GraphPeer peer(domain, {"node", "/stays", "node", "/goes", "pub", "/only_mine", "std_msgs/msg/Empty"});
  ASSERT_TRUE(eventually([&] {
    return listed(probe_node->node(), {"goes", "/", "/"}) &&
           topic_listing(probe_node->node()).count("/only_mine");
  }));
  peer.command("del /goes");
  ASSERT_TRUE(eventually([&] {
    return !listed(probe_node->node(), {"goes", "/", "/"}) &&
           !topic_listing(probe_node->node()).count("/only_mine");
  }));
  EXPECT_TRUE(listed(probe_node->node(), {"stays", "/", "/"}));
  // A node that has left is answered like one that never existed. std::get throws if the query
  // succeeds after all, which fails the test.
  EXPECT_EQ(std::get<rcl_ret_t>(by_node(probe_node->node(), ByNode::Publishers, "goes", "/")), 203);
}

TEST_F(RclDds, EndpointsAddedAndRemovedAtRunTime) {
  GraphPeer peer(domain, {"node", "/n"});
  ASSERT_TRUE(eventually([&] { return listed(probe_node->node(), {"n", "/", "/"}); }));
  peer.command("add /n pub /late std_msgs/msg/String");
  ASSERT_TRUE(eventually([&] {
    // The listing's result is dropped; it is called to refresh the graph before the query by node.
    node_listing(probe_node->node());
    return names(ByNode::Publishers, "n", "/") == TypesByName{{"/late", {"std_msgs/msg/String"}}};
  }));
  peer.command("del /n pub /late");
  ASSERT_TRUE(eventually([&] {
    node_listing(probe_node->node());
    // Empty here means that the node is still known and has no publishers: had the node itself
    // been lost, names would return its "<failed>" entry and the wait would time out.
    return names(ByNode::Publishers, "n", "/").empty();
  }));
}

TEST_F(RclDds, EnclavesNamespacesAndHumblePeers) {
  // Two nodes share the base name "same", so they can be told apart only by namespace, and one of
  // them has an enclave other than the default "/".
  GraphPeer jazzy(domain, {"node", "/a/same", "enclave=/secure/one", "node", "/b/same"});
  testing_support::Launch humble_launch = in_domain(domain, "tools/graph-peer/graph-peer", {"node", "/old"});
  // The variable must be in the launch settings before the child starts, as it is passed through
  // the child's environment.
  humble_launch.env.push_back("ROS_DISTRO=humble");
  ChildProcess humble(humble_launch);
  // This peer is run as a bare child process, so the test waits for its ready line itself.
  ASSERT_EQ(humble.read_line(Clock::now() + kPatience), "ready");
  EXPECT_TRUE(eventually([&] {
    return listed(probe_node->node(), {"same", "/a", "/secure/one"}) &&
           listed(probe_node->node(), {"same", "/b", "/"}) && listed(probe_node->node(), {"old", "/", "/"});
  }));
}

TEST_F(RclDds, MalformedDiscoveryInfoIsIgnored) {
  // /steady is discovered before any damaged message is sent, so the checks at the end show that
  // what was already known survives them.
  GraphPeer peer(domain, {"node", "/steady", "pub", "/t", "std_msgs/msg/String"});
  ASSERT_TRUE(eventually([&] { return listed(probe_node->node(), {"steady", "/", "/"}); }));
  // From another participant of the peer: truncated, absurd counts, garbage, an empty body.
  for (const char* bytes : {"000100001122",
                            "00010000"
                            "00000000000000000000000000000000"
                            "ffffffff",
                            "00010000"
                            "00000000000000000000000000000000"
                            "01000000"
                            "ffffff7f",
                            "deadbeefdeadbeef", "00010000"}) {
    peer.command(std::string("discovery-bytes /other ") + bytes);
  }
  // Made after the damaged messages: seeing it proves that discovery still takes in new
  // announcements and did not stop at a bad one.
  peer.command("node /later");
  ASSERT_TRUE(eventually([&] { return listed(probe_node->node(), {"later", "/", "/"}); }));
  EXPECT_TRUE(listed(probe_node->node(), {"steady", "/", "/"}));
  EXPECT_EQ(names(ByNode::Publishers, "steady", "/"), (TypesByName{{"/t", {"std_msgs/msg/String"}}}));
}

TEST_F(RclDds, NodeFiniWithdrawsTheNodeFromOtherContexts) {
  // A second context in the same process, so the probe has to learn of this node by discovery.
  RclNode other("other", "/");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(eventually([&] { return listed(probe_node->node(), {"other", "/", "/"}); }));
  // Ends the node but not its context, which lives until the destructor. The node therefore has to
  // disappear through its own withdrawal, not because its participant went away.
  ASSERT_EQ(other.fini_node(), RCL_RET_OK);
  EXPECT_TRUE(eventually([&] { return !listed(probe_node->node(), {"other", "/", "/"}); }));
}

// A node whose announcement fails is not made, and nothing of it stays behind: neither in its
// own context's view nor in the context's later announcements, nor as a /rosout writer.
TEST_F(RclDds, FailedNodeInitLeavesNothingBehind) {
  RclNode observer("observer", "/");
  ASSERT_TRUE(observer.ok());
  const rcl_node_options_t options = rcl_node_get_default_options();
  rcl_node_t ghost = rcl_get_zero_initialized_node();
  // The switch is static and so acts on every participant of the process. It is turned off right
  // after the one call, and the result is checked only afterwards, so that nothing else runs with
  // it on.
  dds::Participant::fail_publishing_for_test(true);
  const rcl_ret_t failed = rcl_node_init(&ghost, "ghost", "/", probe_node->context(), &options);
  dds::Participant::fail_publishing_for_test(false);
  EXPECT_EQ(failed, RCL_RET_ERROR);
  EXPECT_STREQ(rcutils_get_error_string().str, "cannot publish ros_discovery_info");
  // A null impl marks the handle as holding no node, so there is nothing to finalize.
  EXPECT_EQ(ghost.impl, nullptr);

  // Made in the context where ghost failed: its announcement would carry ghost along if the
  // context had kept it.
  rcl_node_t later = rcl_get_zero_initialized_node();
  ASSERT_EQ(rcl_node_init(&later, "later", "/", probe_node->context(), &options), RCL_RET_OK);
  const auto rosout_writers = [](const rcl_node_t* view) { return endpoints(view, "/rosout", true).size(); };
  EXPECT_TRUE(eventually([&] {
    // Three writers are those of probe, later and observer; one left over from ghost would make
    // four.
    return listed(observer.node(), {"later", "/", "/"}) && rosout_writers(observer.node()) == 3;
  }));
  for (const rcl_node_t* view : {probe_node->node(), observer.node()}) {
    EXPECT_FALSE(listed(view, {"ghost", "/", "/"}));
    EXPECT_EQ(std::get<rcl_ret_t>(by_node(view, ByNode::Publishers, "ghost", "/")), 203);
    // Polled for both views, because the probe's context may discover the observer's writer later
    // than the observer found the others.
    EXPECT_TRUE(eventually([&] { return rosout_writers(view) == 3; }));  // probe, later, observer
  }
  // This node is a plain handle that no destructor cleans up, and it must go before the fixture
  // shuts down the context it belongs to.
  EXPECT_EQ(rcl_node_fini(&later), RCL_RET_OK);
}

// Real rcl gives a node /rosout only when its options ask for it and logging is configured: only
// then does the node's participant have a /rosout writer, in its own view and in its peers'.
struct RosoutCase {
  // Becomes the last part of the test's name.
  const char* name;
  // The first two are the settings for the node under test, the third is the expected outcome.
  bool configure_logging, enable_rosout, has_rosout;
};

// Adds the parameter to the fixture, so that each case also gets a fresh domain and probe.
class RclDdsRosout : public RclDds, public testing::WithParamInterface<RosoutCase> {};

TEST_P(RclDdsRosout, OnlyWhenAskedForAndLoggingConfigured) {
  rcl_lite::forget_logging_configuration();  // the probe's node configured it for the process
  RclNode asked("asked", "/", NodeSetup{GetParam().configure_logging, GetParam().enable_rosout});
  ASSERT_TRUE(asked.ok());
  // A later node of the same participant, with /rosout: once a peer sees its writer, it has seen
  // every writer the participant made before it.
  rcl_allocator_t allocator = rcl_get_default_allocator();
  // One of the cases leaves logging unconfigured, and the marker needs it for its own /rosout. The
  // node under test already exists by now, so this cannot change what it got.
  ASSERT_EQ(rcl_logging_configure(&asked.context()->global_arguments, &allocator), RCL_RET_OK);
  const rcl_node_options_t options = rcl_node_get_default_options();
  rcl_node_t marker = rcl_get_zero_initialized_node();
  ASSERT_EQ(rcl_node_init(&marker, "marker", "/", asked.context(), &options), RCL_RET_OK);

  const TypesByName rosout =
      GetParam().has_rosout ? TypesByName{{"/rosout", {"rcl_interfaces/msg/Log"}}} : TypesByName{};
  // Counts by node name, since probe and marker have /rosout writers in every case and a total
  // would hide whose is missing.
  const auto rosout_writers_of = [](const rcl_node_t* view, const std::string& name) {
    const auto writers = endpoints(view, "/rosout", true);
    return std::count_if(writers.begin(), writers.end(),
                         [&](const EndpointRow& writer) { return writer.node_name == name; });
  };
  // No polling here: a context knows its own node's endpoints without discovery.
  EXPECT_EQ(std::get<TypesByName>(by_node(asked.node(), ByNode::Publishers, "asked", "/")), rosout);
  ASSERT_TRUE(eventually([&] {
    return listed(probe_node->node(), {"marker", "/", "/"}) &&
           rosout_writers_of(probe_node->node(), "marker") == 1;
  }));
  EXPECT_EQ(names(ByNode::Publishers, "asked", "/"), rosout);
  EXPECT_EQ(rosout_writers_of(probe_node->node(), "asked"), GetParam().has_rosout ? 1 : 0);
  // Writers that cannot be matched to a node are reported under this name, so a /rosout writer
  // made but never announced with its node would show up here.
  EXPECT_EQ(rosout_writers_of(probe_node->node(), "_NODE_NAME_UNKNOWN_"), 0);

  // The marker lives in the context of "asked" and has to be finalized before that context is torn
  // down.
  EXPECT_EQ(rcl_node_fini(&marker), RCL_RET_OK);
  EXPECT_EQ(asked.fini_node(), RCL_RET_OK);
  EXPECT_TRUE(eventually([&] { return !listed(probe_node->node(), {"asked", "/", "/"}); }));
}

// Either setting turned off is enough to lose /rosout; only the first case has both on.
INSTANTIATE_TEST_SUITE_P(Options, RclDdsRosout,
                         testing::Values(RosoutCase{"Asked", true, true, true},
                                         RosoutCase{"TurnedOff", true, false, false},
                                         RosoutCase{"LoggingNotConfigured", false, true, false}),
                         [](const testing::TestParamInfo<RosoutCase>& param) {
                           // gtest accepts only letters, digits and underscores in these names.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vellumor::dds_test
