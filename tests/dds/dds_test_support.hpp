#pragma once
// Support for tests on real DDS: a private, locked domain id on the loopback-only Cyclone
// configuration, child processes with line-oriented pipes and deadlines, and graph-peer.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor::dds_test {

using Clock = std::chrono::steady_clock;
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

// Reads lines from a file descriptor with a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> next(Clock::time_point deadline);

 private:
  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

class ChildProcess {
 public:
  // Runs argv[0] with the current environment plus `environment` ("NAME=value" entries).
  ChildProcess(std::vector<std::string> argv, const std::vector<std::string>& environment);
  ~ChildProcess();  // SIGTERM, then SIGKILL if it does not end in time
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(std::string_view line);
  void close_stdin();
  std::optional<std::string> read_stdout_line(Clock::time_point deadline) { return stdout_.next(deadline); }
  std::optional<std::string> read_stderr_line(Clock::time_point deadline) { return stderr_.next(deadline); }
  void send_signal(int signal);
  // The exit status (or 128 + signal), or nothing if it is still running at the deadline.
  std::optional<int> wait(Clock::time_point deadline);
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  LineReader stdout_{-1};
  LineReader stderr_{-1};
  std::optional<int> status_;
};

std::string build_path(std::string_view relative);  // under VELLUMOR_BUILD_DIR

// A graph-peer process that has said "ready".
class GraphPeer {
 public:
  GraphPeer(const PrivateDomain& domain, std::vector<std::string> args, std::string_view extra_xml = {});
  // Sends one standard-input command and waits for its "ok" (fails the test otherwise).
  void command(std::string_view line);
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

}  // namespace vellumor::dds_test
