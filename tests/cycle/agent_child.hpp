#pragma once
// The scripted agent as a child process: its standard output read as it comes,
// its progress followed through the scripted graph's call log.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vellumor::testing {

enum class StandardOutput { Pipe, Closed, PipeWithoutReader };

class AgentChild {
 public:
  // Starts $VELLUMOR_BUILD_DIR/src/vellumor-bin-scripted playing `script`.
  AgentChild(const std::string& script, std::vector<std::string> args,
             StandardOutput out = StandardOutput::Pipe);
  ~AgentChild();  // kills the agent if it still runs, removes its files
  AgentChild(const AgentChild&) = delete;
  AgentChild& operator=(const AgentChild&) = delete;

  // Waits until the agent has listed the graph `count` times, that is until
  // cycle `count - 1` has written all its records. False after the deadline.
  bool wait_for_cycles(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(20));

  // What standard output holds right now, without waiting.
  std::string drain();

  // Waits for the agent to end; its exit status, or -1 (killed at the deadline).
  int wait_exit(std::chrono::seconds deadline = std::chrono::seconds(20));

  [[nodiscard]] bool running();
  [[nodiscard]] std::string standard_error() const;

 private:
  [[nodiscard]] std::size_t listings() const;

  std::string dir_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// The lines of the text; every one must end in exactly one line feed.
std::vector<std::string> split_lines(const std::string& text);

// A line without its `{"ts":N,` start, and N.
std::string without_ts(const std::string& line);
std::uint64_t ts_of(const std::string& line);

}  // namespace vellumor::testing
