/*
 * Plays a graph script to a test body inside a gtest death-test child and turns the child's exit
 * code into the test's result. The parent writes the script and an empty call log to temporary
 * files, and the child finds both through environment variables. The body reads the log back
 * through ScriptedRun, and the parent removes both files once the child has ended.
 */
#include "ros/scripted_graph.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vellumor::testing_support {

namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The pattern must end in XXXXXX, which mkstemp overwrites in place, so path then holds the real
// name. An empty result means the file could not be created. The loop is there because write may
// take fewer bytes than asked.
std::string temporary_file(const char* pattern, std::string_view content) {
  std::string path = ::testing::TempDir() + pattern;
  int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

[[noreturn]] void play(const std::string& script_path, const std::string& log_path,
                       const std::function<void(ScriptedRun&)>& body) {
  ::setenv("RCL_LITE_SCRIPT", script_path.c_str(), 1);
  ::setenv("RCL_LITE_CALL_LOG", log_path.c_str(), 1);
  auto node = create_agent_node("tarnwick", "/_discovery");
  if (!node) {
    ADD_FAILURE() << "create_agent_node failed: " << to_string(node.error());
  } else {
    // Creating the node may already have logged calls, so the lines present now are counted and
    // calls() later drops that many: with 5 lines here and 8 afterwards, the body sees the last 3.
    ScriptedRun run(*node, log_path, read_lines(log_path).size());
    body(run);
  }
  // _Exit runs no destructors or exit handlers and flushes no streams, so without this flush
  // buffered failure messages could be lost. Exit code 1 is what makes EXPECT_EXIT fail in the
  // parent.
  std::fflush(stdout);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

ScriptedRun::ScriptedRun(const AgentNode& node, std::string call_log_path, std::size_t calls_before)
    : node_(node), call_log_path_(std::move(call_log_path)), calls_before_(calls_before) {}

std::vector<std::string> ScriptedRun::calls() const {
  std::vector<std::string> lines = read_lines(call_log_path_);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(calls_before_));
  return lines;
}

void run_in_scripted_graph(std::string_view script, const std::function<void(ScriptedRun&)>& body) {
  std::string script_path = temporary_file("vellumor_script_XXXXXX", script);
  std::string log_path = temporary_file("vellumor_calls_XXXXXX", "");
  ASSERT_FALSE(script_path.empty() || log_path.empty());
  // The body runs in the child, so changes it makes to captured variables do not reach the parent.
  // The empty pattern accepts whatever the child prints to stderr.
  EXPECT_EXIT(play(script_path, log_path, body), ::testing::ExitedWithCode(0), "");
  std::remove(script_path.c_str());
  std::remove(log_path.c_str());
}

EndpointInfo agent_rosout_publisher() {
  QosProfile qos{
      .history = QosHistory::KeepLast,
      .depth = 1000,
      .reliability = QosReliability::Reliable,
      .durability = QosDurability::TransientLocal,
      .deadline = {9223372036, 854775807},
      .lifespan = {10, 0},
      .liveliness = QosLiveliness::Automatic,
      .liveliness_lease_duration = {9223372036, 854775807},
  };
  return EndpointInfo{"tarnwick", "/_discovery", "rcl_interfaces/msg/Log", qos};
}

}  // namespace vellumor::testing_support
