#pragma once
// Runs the built agent as a child process and collects what it wrote.

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace vellumor::test {

struct AgentRun {
  std::string out;
  std::string err;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  // What descriptors 1 and 2 of the agent referred to when the signal was sent.
  std::string stdout_target;
  std::string stderr_target;
};

struct AgentLaunch {
  std::vector<std::string> args;           // after the program name
  std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
  std::vector<std::string> unset_env;      // removed from it
  bool close_stdout = false;               // start with descriptor 1 closed
  bool close_stderr = false;               // start with descriptor 2 closed
  bool broken_stdout = false;              // descriptor 1 is a pipe nobody reads
  std::string stderr_file;                 // descriptor 2 opened on this file (e.g. /dev/full)
  // Sent once the agent has written to standard output, or when `signal_after` has passed.
  int signal = 0;
  std::chrono::milliseconds signal_after{3000};
  std::chrono::milliseconds deadline{20000};  // killed after this (a hung test fails, it does not hang)
};

// `program` is a path; the run ends when the child has exited or been killed.
AgentRun run_agent(const std::string& program, const AgentLaunch& launch);

// $VELLUMOR_BUILD_DIR/src/vellumor-bin-scripted
std::string scripted_agent();

}  // namespace vellumor::test
