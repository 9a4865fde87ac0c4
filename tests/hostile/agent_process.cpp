/*
 * Forks the scripted agent and lets a test read its output at its own pace, signal it, wait for it
 * and measure its memory. The constructor sets up the pipe and the child; read_line() and
 * read_frame() consume one shared buffer, which fill() tops up from the pipe, with begin_ marking
 * the first unread byte. Nothing is read until a test asks, so output it leaves alone stays in the
 * pipe. running() and wait() share status_, set once the child has been reaped.
 */
#include "agent_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellumor::hostile {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;

}  // namespace

std::string built(const std::string& relative) {
  const char* dir = std::getenv("VELLUMOR_BUILD_DIR");
  if (dir == nullptr) throw std::runtime_error("VELLUMOR_BUILD_DIR is not set");
  return std::string(dir) + "/" + relative;
}

std::string write_temp_file(const std::string& stem, const std::string& text) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vellumor_" + stem + "_" +
                     std::to_string(::getpid()) + "_" + std::to_string(std::rand());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

AgentProcess::AgentProcess(const std::vector<std::string>& args, const std::string& script_path,
                           AgentStdout out, const std::vector<std::string>& env) {
  // Made before the fork, because the child opens the file without O_CREAT.
  stderr_path_ = write_temp_file("stderr", "");
  int pipe_fds[2] = {-1, -1};
  // Both ends close at exec; the copy dup2 puts on standard output does not carry the flag and
  // stays open.
  if (out == AgentStdout::Pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork, so an unset variable throws in the test's process and not in the child.
  const std::string exe = built("src/vellumor-bin-scripted");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Standard error first, so that its file cannot take the place of a closed standard output.
    int err = ::open(stderr_path_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(err, STDERR_FILENO);
    // If the file already landed on descriptor 2, dup2 did nothing and closing it would lose
    // standard error.
    if (err != STDERR_FILENO) ::close(err);
    if (out == AgentStdout::Pipe) {
      ::dup2(pipe_fds[1], STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
    ::setenv("RCL_LITE_SCRIPT", script_path.c_str(), 1);
    // putenv keeps the pointer and does not copy; the caller's strings last in the child's memory
    // until exec. These come after RCL_LITE_SCRIPT, so they can override it.
    for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  if (out == AgentStdout::Pipe) {
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now; while it stayed open, read() would never see the
    // end of the stream. With standard output closed, out_fd_ stays -1 and reads give nothing.
    out_fd_ = pipe_fds[0];
  }
}

AgentProcess::~AgentProcess() {
  // running() reaps a child that has already ended; one still alive is killed and then waited for,
  // so no zombie stays behind.
  if (running()) {
    send(SIGKILL);
    wait();
  }
  close_reader();
  std::remove(stderr_path_.c_str());
}

// Reads until at least `wanted` unread bytes are held, or returns false at the end of the stream,
// on an error or after close_reader(), keeping what has arrived. It may move the buffer, so
// pointers into it must be taken again afterwards.
bool AgentProcess::fill(std::size_t wanted) {
  while (buffer_.size() - begin_ < wanted) {
    if (out_fd_ < 0) return false;
    if (begin_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
      begin_ = 0;
    }
    // Read into a chunk kept for the purpose: growing the buffer by a chunk per read would clear
    // a MiB for every few bytes that arrive.
    chunk_.resize(kReadChunk);
    const ssize_t got = ::read(out_fd_, chunk_.data(), kReadChunk);
    if (got > 0) buffer_.insert(buffer_.end(), chunk_.begin(), chunk_.begin() + got);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
  }
  return true;
}

std::optional<std::string> AgentProcess::read_line() {
  // Counts from begin_, so it still holds after fill() moves the bytes, and a long line is not
  // searched again from its start.
  std::size_t scanned = 0;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = buffer_.size() - begin_;
    // An empty buffer may have no storage at all: memchr must not see its null pointer.
    const void* end = available > scanned ? std::memchr(start + scanned, '\n', available - scanned) : nullptr;
    if (end != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
      std::string line(start, length);
      begin_ += length + 1;
      return line;
    }
    scanned = available;
    // Asks for one byte more than is held, which forces a read. Text with no line feed at the end
    // of the stream is not returned.
    if (!fill(available + 1)) return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> AgentProcess::read_frame() {
  if (!fill(4)) return std::nullopt;
  const auto* head = reinterpret_cast<const std::uint8_t*>(buffer_.data() + begin_);
  // The length is little-endian and excludes its own 4 bytes: 05 01 00 00 means 5 + 256 = 261, so
  // 265 bytes are returned.
  const std::size_t length = std::size_t{head[0]} | std::size_t{head[1]} << 8 | std::size_t{head[2]} << 16 |
                             std::size_t{head[3]} << 24;
  if (!fill(4 + length)) return std::nullopt;
  const auto* frame = reinterpret_cast<const std::uint8_t*>(buffer_.data() + begin_);
  std::vector<std::uint8_t> bytes(frame, frame + 4 + length);
  begin_ += 4 + length;
  return bytes;
}

void AgentProcess::close_reader() {
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}

void AgentProcess::send(int signal) const { ::kill(pid_, signal); }

bool AgentProcess::running() {
  // A reaped child cannot be waited for again, so the stored status answers from then on.
  if (status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

int AgentProcess::wait() {
  if (!status_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  return *status_;
}

long AgentProcess::rss_kib(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    const std::string prefix = std::string(field) + ":";
    // stol skips the blanks after the colon and stops before the unit. A field that is not found
    // gives -1.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

std::string AgentProcess::stderr_text() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vellumor::hostile
