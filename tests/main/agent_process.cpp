/*
 * Forks and executes a program, drains its standard output and error through two pipes, and
 * records how it ended. Arguments and environment are prepared before the fork; the child then
 * only wires its descriptors and calls execve. The parent runs a single loop that polls the pipes,
 * sends the requested signal, enforces the deadline and reaps the child.
 */
#include "main/agent_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace vellumor::test {

namespace {

using Clock = std::chrono::steady_clock;

// Later writes to the map win, so a value in launch.env replaces the inherited one and each name
// appears once.
std::vector<std::string> child_environment(const AgentLaunch& launch) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    // Splits at the first '=': "A=b=c" gives the name A and the value "b=c".
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : launch.env) merged[name] = value;
  std::vector<std::string> flat;
  for (const auto& [name, value] : merged) flat.push_back(name + "=" + value);
  return flat;
}

// The pointers refer to the strings' own buffers, so `strings` must stay alive and unchanged until
// execve. The closing null ends the list, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// In the child: wire descriptors 1 and 2, then become the agent.
[[noreturn]] void exec_child(const AgentLaunch& launch, std::vector<std::string>& argv,
                             std::vector<std::string>& envp, int out_write, int err_write) {
  ::dup2(out_write, STDOUT_FILENO);
  ::dup2(err_write, STDERR_FILENO);
  ::close(out_write);
  ::close(err_write);
  if (launch.close_stdout) ::close(STDOUT_FILENO);
  if (launch.close_stderr) ::close(STDERR_FILENO);
  if (!launch.stderr_file.empty()) {
    int file = ::open(launch.stderr_file.c_str(), O_WRONLY);
    // _exit skips the exit handlers and stdio buffers inherited from the parent. The parent sees
    // 126 here and 127 when execve fails.
    if (file < 0) ::_exit(126);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(envp);
  ::execve(args[0], args.data(), env.data());
  ::_exit(127);
}

std::string descriptor_target(pid_t pid, int fd) {
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[4096];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminating null, so the length bounds the copy; a closed descriptor gives an
  // empty string.
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::string scripted_agent() {
  const char* dir = std::getenv("VELLUMOR_BUILD_DIR");
  if (dir == nullptr) throw std::runtime_error("VELLUMOR_BUILD_DIR is not set");
  return std::string(dir) + "/src/vellumor-bin-scripted";
}

AgentRun run_agent(const std::string& program, const AgentLaunch& launch) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envp = child_environment(launch);

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC drops the child's copies of the read ends at execve, while the dup2 copies on 1 and
  // 2 survive. Otherwise the child would itself count as a reader of its output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_t child = ::fork();
  if (child == 0) exec_child(launch, argv, envp, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (launch.broken_stdout) ::close(out_pipe[0]);

  AgentRun run;
  Clock::time_point start = Clock::now();
  // With no signal requested it counts as already sent, and both targets stay empty.
  bool signalled = launch.signal == 0;
  bool killed = false;
  // poll skips negative descriptors, so -1 marks a pipe as finished, here and after end of file.
  pollfd fds[2] = {{launch.broken_stdout ? -1 : out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = launch.broken_stdout ? 1 : 2;
  int status = 0;
  bool exited = false;
  // The agent may close its descriptors and keep running: wait for both its
  // pipes and its end.
  while (open_pipes > 0 || !exited) {
    auto elapsed = Clock::now() - start;
    if (!signalled && (!run.out.empty() || elapsed >= launch.signal_after)) {
      // Read before the signal, since the /proc links are gone once the process has ended.
      run.stdout_target = descriptor_target(child, 1);
      run.stderr_target = descriptor_target(child, 2);
      ::kill(child, launch.signal);
      signalled = true;
    }
    if (!killed && elapsed >= launch.deadline) {
      ::kill(child, SIGKILL);
      killed = true;
    }
    // The 20 ms timeout keeps the signal, deadline and exit checks running while the agent is
    // silent.
    if (::poll(fds, 2, 20) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (!exited) exited = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!exited) ::waitpid(child, &status, 0);
  // Only one of these applies: a run killed at the deadline has signal 9 and keeps exit_status -1.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace vellumor::test
