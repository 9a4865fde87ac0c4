#include "dds_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#ifndef VELLUMOR_SOURCE_DIR
#error "VELLUMOR_SOURCE_DIR must name the source tree (for the Cyclone configuration)"
#endif

extern char** environ;

namespace vellumor::dds_test {

namespace {

bool udp_port_free(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// Unicast discovery puts participant i of domain d on port 7400 + 250 d + 10 + 2 i.
bool domain_unused(int domain) {
  const int base = 7400 + 250 * domain + 10;
  for (int port = base; port < base + 20; ++port) {
    if (!udp_port_free(port)) return false;
  }
  return true;
}

std::string cyclone_uri(std::string_view extra_xml) {
  std::string uri = "file://" VELLUMOR_SOURCE_DIR "/scripts/cyclonedds-loopback.xml";
  if (!extra_xml.empty()) uri += "," + std::string(extra_xml);
  return uri;
}

}  // namespace

PrivateDomain::PrivateDomain() {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(1, 230);  // 0 is everybody's default
  for (int attempt = 0; attempt < 500 && id_ < 0; ++attempt) {
    const int candidate = pick(random);
    const std::string lock_path = "/tmp/vellumor-dds-domain-" + std::to_string(candidate) + ".lock";
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && domain_unused(candidate)) {
      id_ = candidate;
      lock_fd_ = fd;
    } else {
      close(fd);
    }
  }
  if (id_ < 0) throw std::runtime_error("no free DDS domain id");
}

PrivateDomain::~PrivateDomain() {
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::vector<std::string> PrivateDomain::environment(std::string_view extra_xml) const {
  return {"ROS_DOMAIN_ID=" + std::to_string(id_), "CYCLONEDDS_URI=" + cyclone_uri(extra_xml)};
}

void PrivateDomain::apply_to_this_process() const {
  setenv("ROS_DOMAIN_ID", std::to_string(id_).c_str(), 1);
  setenv("CYCLONEDDS_URI", cyclone_uri({}).c_str(), 1);
}

std::optional<std::string> LineReader::next(Clock::time_point deadline) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (eof_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      eof_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::vector<std::string>& environment) {
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) env_strings.emplace_back(*entry);
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env_strings, [&](const std::string& existing) { return existing.rfind(name, 0) == 0; });
    env_strings.push_back(entry);
  }
  std::vector<char*> env_pointers;
  for (std::string& entry : env_strings) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  std::vector<char*> arg_pointers;
  for (std::string& arg : argv) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  close(in[0]), close(out[1]), close(err[1]);
  stdin_fd_ = in[1], stdout_fd_ = out[0], stderr_fd_ = err[0];
  stdout_ = LineReader(stdout_fd_);
  stderr_ = LineReader(stderr_fd_);
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    send_signal(SIGTERM);
    if (!wait(Clock::now() + 10s)) {
      send_signal(SIGKILL);
      wait(Clock::now() + 10s);
    }
  }
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void ChildProcess::write_line(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  ASSERT_EQ(write(stdin_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) close(std::exchange(stdin_fd_, -1));
}

void ChildProcess::send_signal(int signal) {
  if (!status_ && pid_ > 0) kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(Clock::time_point deadline) {
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      usleep(5000);
    }
  }
  return status_;
}

std::string build_path(std::string_view relative) {
  const char* dir = std::getenv("VELLUMOR_BUILD_DIR");
  return std::string(dir == nullptr ? "." : dir) + "/" + std::string(relative);
}

GraphPeer::GraphPeer(const PrivateDomain& domain, std::vector<std::string> args, std::string_view extra_xml)
    : process_(
          [&] {
            args.insert(args.begin(), build_path("tools/graph-peer/graph-peer"));
            return args;
          }(),
          domain.environment(extra_xml)) {
  const auto line = process_.read_stdout_line(Clock::now() + kPatience);
  EXPECT_EQ(line, "ready") << "graph-peer did not start";
}

void GraphPeer::command(std::string_view line) {
  process_.write_line(line);
  EXPECT_EQ(process_.read_stdout_line(Clock::now() + kPatience), "ok") << line;
}

}  // namespace vellumor::dds_test
