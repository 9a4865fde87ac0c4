// One graph-peer holds more than one Cyclone DDS participant takes: a node whose topics and
// endpoints pass the participant's 16,382 children spreads them over further participants of its
// enclave, its ros_discovery_info (here 133 KB) lists them all, and a watching participant
// attributes every one to the node.

#include <gtest/gtest.h>

#include <thread>

#include "dds_test_support.hpp"
#include "participant.hpp"
#include "peer.hpp"
#include "peer_command.hpp"

namespace vellumor::dds_test {
namespace {

TEST(PeerCapacity, ANodeBeyondOneParticipantIsCreatedAndSeenWhole) {
  PrivateDomain domain;
  domain.apply_to_this_process();
  std::string error;
  auto watcher = dds::Participant::create(
      dds::ParticipantOptions{static_cast<std::uint32_t>(domain.id()), "/", dds::GidLayout::Bytes16, true},
      error);
  ASSERT_NE(watcher, nullptr) << error;

  // 8,300 topics with a writer each: 16,600 children, past the 16,383rd where Cyclone gives up.
  constexpr std::size_t kTopics = 8'300;
  graph_peer::NodeSpec node{"big", "/", "/", {}};
  for (std::size_t i = 0; i < kTopics; ++i) {
    node.endpoints.push_back(graph_peer::EndpointSpec{graph_peer::EndpointRole::Publisher,
                                                      "/t" + std::to_string(i), "std_msgs/msg/String",
                                                      graph_peer::default_qos()});
  }
  dds::GraphCache cache;
  {
    graph_peer::Peer peer(static_cast<std::uint32_t>(domain.id()), dds::GidLayout::Bytes16);
    ASSERT_EQ(peer.add_node(node), "");
    // And it still takes commands: the first participant was not spoiled.
    ASSERT_EQ(peer.apply(*graph_peer::parse_command("node /small pub /t0 std_msgs/msg/String").value), "");

    const auto publishers = [&] {
      return cache.names_and_types_by_node(dds::NodeQuery::Publishers, "big", "/", true)
          .value_or(dds::NamesAndTypes{})
          .size();
    };
    const auto deadline = Clock::now() + 3 * kPatience;
    while (Clock::now() < deadline && publishers() < kTopics) {
      std::this_thread::sleep_for(20ms);
      watcher->drain(cache);
    }
    EXPECT_EQ(publishers(), kTopics);
    EXPECT_EQ(cache.node_listing().size(), 2u);
  }
  // The peer left: its participants could be deleted, so the watcher sees them go.
  const auto deadline = Clock::now() + kPatience;
  do {
    std::this_thread::sleep_for(20ms);
    watcher->drain(cache);
  } while (Clock::now() < deadline && cache.endpoint_count() != 0);
  EXPECT_EQ(cache.endpoint_count(), 0u);
}

}  // namespace
}  // namespace vellumor::dds_test
