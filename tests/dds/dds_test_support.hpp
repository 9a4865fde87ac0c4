#pragma once
// Support for tests on real DDS: a private, locked domain id on the loopback-only Cyclone
// configuration, programs launched in it, and graph-peer.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"

namespace vellumor::dds_test {

using testing_support::ChildProcess;
using testing_support::Clock;
using namespace std::chrono_literals;

// Generous: DDS discovery on loopback takes milliseconds, but CI machines are slow and shared.
inline constexpr auto kPatience = 20s;

// A domain id that no participant on this machine uses, held (by a lock file) for the
// lifetime of the object so parallel tests never share one.
class PrivateDomain {
 public:
  PrivateDomain();
  ~PrivateDomain();
  PrivateDomain(const PrivateDomain&) = delete;
  PrivateDomain& operator=(const PrivateDomain&) = delete;

  [[nodiscard]] int id() const { return id_; }
  // ROS_DOMAIN_ID and CYCLONEDDS_URI for a child; `extra_xml` is appended to the configuration
  // (e.g. "<Discovery><LeaseDuration>1s</LeaseDuration></Discovery>").
  [[nodiscard]] std::vector<std::string> environment(std::string_view extra_xml = {}) const;
  // Sets the same in this process, for tests that use rcl-lite directly.
  void apply_to_this_process() const;

 private:
  int id_ = -1;
  int lock_fd_ = -1;
};

// The program at `relative` under the build tree with `args`, in `domain`.
testing_support::Launch in_domain(const PrivateDomain& domain, std::string_view relative,
                                  const std::vector<std::string>& args, std::string_view extra_xml = {});

// A graph-peer process that has said "ready".
class GraphPeer {
 public:
  GraphPeer(const PrivateDomain& domain, const std::vector<std::string>& args,
            std::string_view extra_xml = {});
  // Sends one standard-input command and waits for its "ok" (fails the test otherwise).
  void command(std::string_view line);
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

}  // namespace vellumor::dds_test
