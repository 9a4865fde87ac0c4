// vellumor-check --events on a live stream: the agent's records on DDS go into vellumor-check's
// standard input as the agent writes them (the test passes each line on, as a shell pipe would), and a
// fault made after the start shows as a begin line.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dds_test_support.hpp"
#include "support/files.hpp"

namespace vellumor::dds_test {
namespace {

TEST(CheckLive, AFaultMadeAfterTheStartBeginsOnThePipe) {
  PrivateDomain domain;
  GraphPeer peer(domain, {"node", "/listener", "sub", "/chatter", "std_msgs/msg/String", "reliable"});
  ChildProcess agent(in_domain(domain, "src/vellumor-bin", {"--interval", "50"}));
  testing_support::Launch launch;
  launch.argv = {testing_support::built("tools/vellumor-check/vellumor-check"), "--events", "--grace", "1"};
  ChildProcess check(launch);

  // Passes the agent's records on until vellumor-check writes a line containing `wanted`.
  const auto relay_until = [&](const std::string& wanted) -> std::optional<std::string> {
    const auto deadline = Clock::now() + 3 * kPatience;
    while (Clock::now() < deadline) {
      while (auto record = agent.read_line(Clock::now() + 10ms)) check.write_line(*record);
      if (auto line = check.read_line(Clock::now() + 50ms)) {
        if (line->find(wanted) != std::string::npos) return line;
      }
      if (!check.running()) break;
    }
    return std::nullopt;
  };

  // The listener alone: its subscription has no publisher (info) once the grace has passed.
  ASSERT_TRUE(relay_until(R"("event":"begin","code":"dangling","severity":"info","subject":"/chatter")"))
      << check.error_text();
  peer.command("node /talker pub /chatter std_msgs/msg/String best_effort");
  const auto begin = relay_until(
      R"("event":"begin","code":"qos_incompatible","severity":"error","subject":"/chatter -> /listener")");
  ASSERT_TRUE(begin) << check.error_text();
  EXPECT_NE(begin->find("/talker (reliability best effort \u2192 reliable)"), std::string::npos) << *begin;
}

}  // namespace
}  // namespace vellumor::dds_test
