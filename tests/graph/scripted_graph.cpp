/*
 * Runs test bodies in a death-test child process, where the script and call log paths sit in the
 * environment, so settings made for one script end with that child. run_in_scripted_graph writes
 * both files and hands them to play, which creates the node, wraps it in a ScriptedRun and turns
 * test failures into the exit status. The remaining helpers capture stderr and build the graph
 * entries of the agent's own node.
 */
#include "graph/scripted_graph.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>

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

// mkstemp replaces the six trailing X's of the pattern in place, so path holds the real name
// afterwards. An empty result means that no file was created.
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
    // Counting the log lines after the node exists lets calls() leave out those its creation
    // logged.
    ScriptedRun run(*node, log_path, read_lines(log_path).size());
    body(run);
  }
  std::fflush(stdout);
  // _Exit skips destructors and exit handlers and need not flush stdio, hence the fflush before
  // it. Status 1 is how failed expectations in the child reach the parent.
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

ScriptedRun::ScriptedRun(const AgentNode& node, std::string call_log_path, std::size_t calls_before)
    : node_(node), call_log_path_(std::move(call_log_path)), calls_before_(calls_before) {}

std::vector<std::string> ScriptedRun::calls() const {
  std::vector<std::string> lines = read_lines(call_log_path_);
  // With 3 lines before the body and 5 now, the last 2 remain. The log must never shrink below
  // calls_before_, or the erased range would pass its end.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(calls_before_));
  return lines;
}

void run_in_scripted_graph(std::string_view script, const std::function<void(ScriptedRun&)>& body) {
  std::string script_path = temporary_file("vellumor_script_XXXXXX", script);
  std::string log_path = temporary_file("vellumor_calls_XXXXXX", "");
  ASSERT_FALSE(script_path.empty() || log_path.empty());
  // The body runs in the child, so variables it changes keep their old values in the parent.
  EXPECT_EXIT(play(script_path, log_path, body), ::testing::ExitedWithCode(0), "");
  std::remove(script_path.c_str());
  std::remove(log_path.c_str());
}

std::string stderr_of(const std::function<void()>& body) {
  std::string path = temporary_file("vellumor_stderr_XXXXXX", "");
  int file = ::open(path.c_str(), O_WRONLY);
  // Keeps the real stderr open while descriptor 2 points to the file; it is put back before the
  // text is read.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream written(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return text;
}

NodeProperties node_with_enclave(std::string enclave) {
  NodeProperties properties;
  properties.enclave = std::move(enclave);
  return properties;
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

void add_agent_node(GraphSnapshot& snapshot) {
  NodeProperties agent = node_with_enclave("/");
  agent.publishers.insert_or_assign("/rosout", "rcl_interfaces/msg/Log");
  snapshot.nodes.insert_or_assign(NodeKey{"tarnwick", "/_discovery"}, std::move(agent));
  const TopicProperties* rosout = snapshot.topics.find("/rosout");
  // insert_or_assign replaces the whole entry, so an existing /rosout is copied first and keeps
  // its types and endpoints. One publisher there becomes two; a second call would add the agent's
  // publisher again.
  TopicProperties topic = rosout != nullptr ? *rosout : TopicProperties{{"rcl_interfaces/msg/Log"}, {}, {}};
  topic.publishers.push_back(agent_rosout_publisher());
  snapshot.topics.insert_or_assign("/rosout", std::move(topic));
}

}  // namespace vellumor::testing_support
