/*
 * Starts the scripted agent in a temporary directory that holds its script, call log and standard
 * error, and follows it from outside. The constructor forks and executes the program; waiting
 * polls the call log, and drain() empties the output pipe. Whether the agent has ended is settled
 * in running(), which reaps it once and keeps the status for wait_exit() and the destructor. The
 * free functions at the end take the agent's JSON lines apart.
 */
#include "cycle/agent_child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vellumor::testing {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

AgentChild::AgentChild(const std::string& script, std::vector<std::string> args, StandardOutput out) {
  char dir_template[] = "/tmp/vellumor-cycle-XXXXXX";
  dir_ = ::mkdtemp(dir_template);
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the agent starts.
  std::ofstream(dir_ + "/script.json") << script;

  std::string program = std::string(std::getenv("VELLUMOR_BUILD_DIR")) + "/src/vellumor-bin-scripted";
  args.insert(args.begin(), program);
  std::vector<std::string> env = {"RCL_LITE_SCRIPT=" + dir_ + "/script.json",
                                  "RCL_LITE_CALL_LOG=" + dir_ + "/calls.log"};
  for (char** var = environ; *var != nullptr; ++var) {
    std::string_view entry(*var);
    // Settings inherited from the caller are dropped, so they cannot compete with the two set
    // above.
    if (!entry.starts_with("RCL_LITE_")) env.emplace_back(entry);
  }
  std::vector<char*> argv, envp;
  // The pointers lead into args and env, which must not change from here until execve.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (out != StandardOutput::Closed && ::pipe(pipe_fds) != 0) std::abort();
  int err_fd = ::open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  pid_ = ::fork();
  // If execve fails, _exit gives status 127 without running the parent's exit handlers or flushing
  // its copied buffers.
  if (pid_ == 0) {
    if (out == StandardOutput::Closed) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(pipe_fds[1], STDOUT_FILENO);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    ::dup2(err_fd, STDERR_FILENO);
    ::close(err_fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err_fd);
  if (out != StandardOutput::Closed) {
    ::close(pipe_fds[1]);
    // With the read end closed in both processes, the agent's writes meet a broken pipe.
    if (out == StandardOutput::PipeWithoutReader) {
      ::close(pipe_fds[0]);
    } else {
      // Non-blocking, so drain() can return when the pipe is empty; the agent's write end still
      // blocks.
      out_fd_ = pipe_fds[0];
      ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    }
  }
}

AgentChild::~AgentChild() {
  // A reaped process id may be given to another process, so the signal is sent only while the
  // agent is not yet reaped.
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  std::filesystem::remove_all(dir_);
}

std::size_t AgentChild::listings() const {
  std::ifstream log(dir_ + "/calls.log");
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);) count += line == "rcl_get_node_names_with_enclaves";
  return count;
}

// The count is checked first, so an agent that got far enough and then ended still gives true; one
// that ended earlier gives false at once.
bool AgentChild::wait_for_cycles(std::size_t count, std::chrono::seconds deadline) {
  auto give_up = std::chrono::steady_clock::now() + deadline;
  while (listings() < count) {
    if (std::chrono::steady_clock::now() > give_up || !running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string AgentChild::drain() {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
    // Ends on an empty pipe, at end of file, and when there is no pipe (out_fd_ is -1).
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool AgentChild::running() {
  if (exited_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  exited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

// At the deadline the agent is left running for the destructor to kill. An agent ended by a signal
// gives -1 too.
int AgentChild::wait_exit(std::chrono::seconds deadline) {
  auto give_up = std::chrono::steady_clock::now() + deadline;
  while (running()) {
    if (std::chrono::steady_clock::now() > give_up) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string AgentChild::standard_error() const { return read_file(dir_ + "/stderr"); }

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "output ends inside a line";
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
    EXPECT_TRUE(lines.back().starts_with("{\"ts\":") && lines.back().ends_with("}")) << lines.back();
  }
  return lines;
}

std::string without_ts(const std::string& line) { return "{" + line.substr(line.find(',') + 1); }

// The number starts after the six characters {"ts": and ends at the first comma: with the comma at
// 8, two digits are read.
std::uint64_t ts_of(const std::string& line) { return std::stoull(line.substr(6, line.find(',') - 6)); }

}  // namespace vellumor::testing
