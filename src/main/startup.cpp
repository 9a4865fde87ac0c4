/*
 * Cuts the node argument into name and namespace, and prepares the process's signals and output
 * descriptors.
 */
#include "main/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "util/write_all.hpp"

namespace vellumor {

NodePath split_node_argument(std::string_view node) {
  NodePath path;
  int pieces = 0;
  while (!node.empty() && pieces < 2) {
    std::size_t slash = node.find('/');
    std::string_view piece = node.substr(0, slash);
    node = slash == std::string_view::npos ? std::string_view() : node.substr(slash + 1);
    // Empty pieces are not counted: "/talker//demo/x" gives name "talker" and namespace "demo".
    if (piece.empty()) continue;
    (pieces++ == 0 ? path.name : path.namespace_) = std::string(piece);
  }
  return path;
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void guard_standard_streams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", O_WRONLY);
    // open takes the lowest free descriptor, often fd itself, which must then stay open; otherwise
    // it is duplicated and closed.
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

void write_ignoring_errors(int fd, std::string_view text) { (void)write_all(fd, text); }

}  // namespace vellumor
