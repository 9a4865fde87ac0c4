// graph-peer: joins a ROS 2 graph on Cyclone DDS as the nodes given on its command line, then
// follows commands on standard input. See README.md.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain_id.hpp"
#include "peer.hpp"
#include "peer_command.hpp"

namespace {

using vellumor::graph_peer::Command;
using vellumor::graph_peer::Peer;

constexpr const char* kUsage =
    "usage: graph-peer [--no-input] [node NAME [enclave=E] [pub|sub|srv|cli NAME TYPE [QOS]]...]...\n"
    "Joins the ROS 2 graph (ROS_DOMAIN_ID, CYCLONEDDS_URI) as the given nodes, prints 'ready',\n"
    "then reads commands from standard input until its end or SIGTERM; see README.md.\n";

// Flushes after each line, since output to a pipe is otherwise held back and a program waiting for
// ready or ok would not see it.
void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// False means the variable gave no valid domain; domain is then 0, and main stops rather than join
// with it.
bool domain_from_environment(std::uint32_t& domain) {
  auto parsed = vellumor::rcl_lite::parse_domain_id(std::getenv("ROS_DOMAIN_ID"));
  const auto* number = std::get_if<std::size_t>(&parsed);
  domain = number != nullptr ? static_cast<std::uint32_t>(*number) : 0;
  return number != nullptr;
}

// Reads standard input and the termination signals until either asks us to stop.
class Input {
 public:
  explicit Input(int signal_fd) : signal_fd_(signal_fd) {}

  // The next line, or nothing at end of input or on a signal.
  std::optional<std::string> next_line(bool read_stdin) {
    // Lines already buffered go out before poll is reached, so a signal takes effect only once
    // they are used up. At end of input a last line without a newline is still returned: a,
    // newline, b gives a, then b, then nothing.
    for (;;) {
      const std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      if (eof_) {
        if (buffer_.empty()) return std::nullopt;
        return std::exchange(buffer_, {});
      }
      pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, is tried again.
      if (poll(fds, read_stdin ? 2 : 1, -1) < 0) continue;
      // Checked before standard input, so a signal wins when both are ready.
      if (fds[0].revents != 0) return std::nullopt;
      if (read_stdin && fds[1].revents != 0) {
        char chunk[4096];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        // A read error counts as end of input.
        if (n <= 0) {
          eof_ = true;
        } else {
          buffer_.append(chunk, static_cast<std::size_t>(n));
        }
      }
    }
  }

 private:
  int signal_fd_;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace

// Exits with 0 after help or an orderly leave, 1 when a node cannot be added and 2 for a bad
// command line or domain.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool read_stdin = true;
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "--no-input") {
    read_stdin = false;
    args.erase(args.begin());
  }
  const auto nodes = vellumor::graph_peer::parse_command_line(args);
  if (!nodes.value) {
    std::fprintf(stderr, "graph-peer: %s\n%s", nodes.error.c_str(), kUsage);
    return 2;
  }
  std::uint32_t domain = 0;
  if (!domain_from_environment(domain)) {
    std::fputs("graph-peer: ROS_DOMAIN_ID must be a whole number from 0 to 232\n", stderr);
    return 2;
  }
  const char* distro = std::getenv("ROS_DISTRO");

  // Termination signals arrive as readable data, so leaving is ordinary code on this thread.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
  // Must come before Peer is created: new threads inherit the mask, and one started without it
  // could take the signal, whose default action ends the process before peer.leave().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  Peer peer(domain, vellumor::dds::gid_layout_for_distro(distro == nullptr ? "" : distro));
  for (const auto& node : *nodes.value) {
    const std::string error = peer.add_node(node);
    if (!error.empty()) {
      std::fprintf(stderr, "graph-peer: node %s: %s\n", node.name.c_str(), error.c_str());
      return 1;
    }
  }
  // Printed only after every node has been added and announced, so whoever waits for this line can
  // rely on that.
  say("ready");

  Input input(signal_fd);
  while (auto line = input.next_line(read_stdin)) {
    const auto command = vellumor::graph_peer::parse_command(*line);
    // A line that yields neither a command nor an error gets no reply.
    if (!command.value) {
      if (!command.error.empty()) say("error: " + command.error);
      continue;
    }
    if (std::holds_alternative<vellumor::graph_peer::Quit>(*command.value)) break;
    // Handled here because it may print several lines before its ok, while apply returns a single
    // result.
    if (std::holds_alternative<vellumor::graph_peer::Matches>(*command.value)) {
      for (const std::string& match : peer.matches()) say(match);
      say("ok");
      continue;
    }
    const std::string error = peer.apply(*command.value);
    say(error.empty() ? "ok" : "error: " + error);
  }
  // Quit, end of input and a signal all lead here.
  peer.leave();
  return 0;
}
