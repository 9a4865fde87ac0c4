// graph-peer's promise, on real DDS: a command that fails changes nothing its peers see, even
// when it fails at the last step, the ros_discovery_info announcement.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dds_test_support.hpp"
#include "participant.hpp"
#include "peer.hpp"
#include "peer_command.hpp"

namespace vellumor::dds_test {
namespace {

graph_peer::Command command(std::string_view line) {
  auto parsed = graph_peer::parse_command(line);
  EXPECT_TRUE(parsed.value.has_value()) << line << ": " << parsed.error;
  return parsed.value ? *parsed.value : graph_peer::Command{graph_peer::Quit{}};
}

// Publishing fails while an object of this type lives.
struct PublishingFails {
  PublishingFails() { dds::Participant::fail_publishing_for_test(true); }
  ~PublishingFails() { dds::Participant::fail_publishing_for_test(false); }
};

std::vector<std::string> listed_names(const dds::GraphCache& cache) {
  std::vector<std::string> names;
  for (const auto& node : cache.node_listing()) names.push_back(node.node_namespace + " " + node.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PeerRollback, FailedCommandsChangeNothingPeersSee) {
  PrivateDomain domain;
  domain.apply_to_this_process();
  std::string error;
  auto watcher = dds::Participant::create(
      dds::ParticipantOptions{static_cast<std::uint32_t>(domain.id()), "/", dds::GidLayout::Bytes16, true},
      error);
  ASSERT_NE(watcher, nullptr) << error;
  graph_peer::Peer peer(static_cast<std::uint32_t>(domain.id()), dds::GidLayout::Bytes16);
  ASSERT_EQ(peer.apply(command("node /keep pub /a std_msgs/msg/String")), "");
  {
    const PublishingFails fails;
    for (const char* line : {
             "node /ghost enclave=/elsewhere pub /b std_msgs/msg/String",      // a participant of its own
             "add /keep pub /c std_msgs/msg/String pub /a std_msgs/msg/Int8",  // a second type: a second
                                                                               // participant
             "del /keep pub /a",
             "del /keep",
         }) {
      EXPECT_EQ(peer.apply(command(line)), "cannot publish ros_discovery_info") << line;
    }
  }
  ASSERT_EQ(peer.apply(command("node /later")), "");

  // The announcement of /later lists the nodes as they are; discovery shows the endpoints.
  dds::GraphCache cache;
  const auto deadline = Clock::now() + kPatience;
  const std::vector<std::string> expected_nodes = {"/ keep", "/ later"};
  const dds::NamesAndTypes expected_topics = {{"/a", {"std_msgs/msg/String"}}};
  while (Clock::now() < deadline &&
         (listed_names(cache) != expected_nodes || cache.topic_names_and_types(true) != expected_topics)) {
    std::this_thread::sleep_for(10ms);
    watcher->drain(cache);
  }
  EXPECT_EQ(listed_names(cache), expected_nodes);
  EXPECT_EQ(cache.topic_names_and_types(true), expected_topics);
  EXPECT_EQ(cache.names_and_types_by_node(dds::NodeQuery::Publishers, "keep", "/", true),
            (dds::NamesAndTypes{{"/a", {"std_msgs/msg/String"}}}));
  // Nothing made on the way stays either: no endpoint of /b, /c or Int8.
  std::this_thread::sleep_for(200ms);
  watcher->drain(cache);
  EXPECT_EQ(cache.topic_names_and_types(true), expected_topics);
  EXPECT_EQ(cache.endpoint_count(), 1u);  // the writer of /a
}

}  // namespace
}  // namespace vellumor::dds_test
