/*
 * Starts a program with pipes or files on its standard streams and lets a test talk to it, signal
 * it and collect its output. The constructor forks and keeps the parent's pipe ends; the reading
 * calls then look in a buffer first and go to pump() for more. One pump serves both output and
 * error, so a child is not stuck on one full pipe while the test waits on the other. The exit
 * status is taken once, by reap(), and from then on no signal or wait uses the process id.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vellumor::testing_support {
namespace {

constexpr std::size_t kChunk = 1 << 16;  // what a pipe holds

// This process's environment with `added` ("NAME=value") replacing the same names.
std::vector<std::string> child_environment(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& entry : added) {
    // The name keeps its '=', so "PATH=" does not also remove "PATHS=x".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& existing) { return existing.starts_with(name); });
    env.push_back(entry);
  }
  return env;
}

// The result points into `strings`, which must outlive it unchanged. execve needs the null at the
// end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// An end of -1 means no pipe, which close_fd() and become_child() pass over.
struct PipeEnds {
  int read = -1;
  int write = -1;
};

PipeEnds make_pipe() {
  int fds[2];
  // Close-on-exec keeps these descriptors out of the launched program. A stray copy of a write end
  // there would keep the reader from seeing the end of the stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The number may soon belong to another file, so forgetting it makes a second close harmless.
  fd = -1;
}

// In the child: descriptors 0, 1 and 2 as launched, then the program. Only async-signal-safe calls.
[[noreturn]] void become_child(const Launch& launch, char** argv, char** envp, int in, int out, int err) {
  // Status 126 means that the preparation failed, 127 that the program could not be executed.
  // _exit skips the exit handlers and buffers copied from the parent.
  if (!launch.stdin_file.empty() && (in = ::open(launch.stdin_file.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
    ::_exit(126);
  if (!launch.err_file.empty() && (err = ::open(launch.err_file.c_str(), O_WRONLY | O_CLOEXEC)) < 0)
    ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  // dup2 leaves the copy without close-on-exec, so the standard descriptors survive execve while
  // the originals close.
  if (out >= 0) ::dup2(out, STDOUT_FILENO);
  if (err >= 0) ::dup2(err, STDERR_FILENO);
  // Closed last, so that nothing opened above takes the place of a closed descriptor.
  if (launch.out == Output::Closed) ::close(STDOUT_FILENO);
  if (launch.err == Output::Closed && launch.err_file.empty()) ::close(STDERR_FILENO);
  // Set just before execve, for soft and hard limit alike, so the program cannot raise it without
  // privilege. 1024 KiB become 1048576 bytes.
  if (launch.address_space_kib) {
    const rlim_t bytes = *launch.address_space_kib * 1024;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

// Takes the next full line, without its newline. `scanned` counts from `begin`: with "ab" searched
// in vain it is 2, and once "ab\ncd" is there the search resumes at the newline, giving "ab" and
// moving `begin` on by 3. An unfinished line stays in the buffer.
std::optional<std::string> ChildProcess::Stream::take_line() {
  const char* start = data.data() + begin;
  const std::size_t available = data.size() - begin;
  const void* end = available > scanned ? std::memchr(start + scanned, '\n', available - scanned) : nullptr;
  if (end == nullptr) {
    scanned = available;
    return std::nullopt;
  }
  const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
  std::string line(start, length);
  begin += length + 1;
  scanned = 0;
  return line;
}

void ChildProcess::Stream::close() { close_fd(fd); }

ChildProcess::ChildProcess(const Launch& launch) : chunk_(kChunk) {
  if (launch.argv.empty()) throw std::invalid_argument("no program to run");
  // Copies, because execve wants writable strings. They are built before the fork, since
  // allocating memory in the child is not async-signal-safe.
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> envp = child_environment(launch.env);
  std::vector<char*> argv_pointers = pointers(argv);
  std::vector<char*> envp_pointers = pointers(envp);

  PipeEnds in = launch.stdin_file.empty() ? make_pipe() : PipeEnds{};
  PipeEnds out = launch.out != Output::Closed ? make_pipe() : PipeEnds{};
  PipeEnds err = launch.err != Output::Closed && launch.err_file.empty() ? make_pipe() : PipeEnds{};
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0)
    become_child(launch, argv_pointers.data(), envp_pointers.data(), in.read, out.write, err.write);

  // The parent gives up the child's ends. If it kept a write end of its own, reading would never
  // reach the end of the stream.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  in_fd_ = in.write;
  out_.fd = out.read;
  err_.fd = err.read;
  // With the read end closed, the child's writes meet a broken pipe.
  if (launch.out == Output::PipeWithoutReader) out_.close();
  if (launch.err == Output::PipeWithoutReader) err_.close();
}

// Ends the child by degrees: end of input, SIGTERM, ten seconds of grace, then SIGKILL and a
// blocking reap, so no zombie is left.
ChildProcess::~ChildProcess() {
  close_input();
  if (running()) {
    send(SIGTERM);
    if (!wait(Clock::now() + std::chrono::seconds(10))) {
      send(SIGKILL);
      reap(0);
    }
  }
  out_.close();
  err_.close();
}

// Waits once for output, at most until `until` or one second, and reads at most one chunk from
// each stream. It may return with nothing, so callers loop.
void ChildProcess::pump(Clock::time_point until) {
  Stream* streams[2] = {&out_, &err_};
  pollfd fds[2];
  nfds_t count = 0;
  for (Stream* stream : streams) {
    if (stream->open()) fds[count++] = {stream->fd, POLLIN, 0};
  }
  // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on 0. A moment already past gives 0,
  // a look without waiting.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
  // With both streams closed poll has nothing to watch; the short sleep keeps the callers' loops
  // from spinning.
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 5)));
    return;
  }
  if (::poll(fds, count, timeout) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    Stream& stream = fds[i].fd == out_.fd ? out_ : err_;
    const ssize_t got = ::read(stream.fd, chunk_.data(), chunk_.size());
    if (got > 0) {
      // What has been read goes once it outweighs what has not.
      if (stream.begin > kChunk && stream.begin > stream.data.size() / 2 && &stream == &out_) {
        // Only the output is trimmed, because error_text() returns all the error text, lines
        // already read included. `scanned` counts from `begin` and stays right.
        stream.data.erase(0, stream.begin);
        stream.begin = 0;
      }
      stream.data.append(chunk_.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of stream or a real error closes it; an interrupted read is tried again at the next
      // pump.
      stream.close();
    }
  }
}

std::optional<std::string> ChildProcess::read_line_from(Stream& stream, Clock::time_point deadline) {
  for (;;) {
    // The buffer comes first, so a line already received is returned even after the deadline or
    // the end of the stream.
    if (auto line = stream.take_line()) return line;
    if (!stream.open() || Clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

std::optional<std::string> ChildProcess::read_line(Clock::time_point deadline) {
  return read_line_from(out_, deadline);
}

std::optional<std::string> ChildProcess::read_error_line(Clock::time_point deadline) {
  return read_line_from(err_, deadline);
}

std::optional<std::vector<std::uint8_t>> ChildProcess::read_frame(Clock::time_point deadline) {
  for (;;) {
    const std::size_t available = out_.data.size() - out_.begin;
    const auto* head = reinterpret_cast<const std::uint8_t*>(out_.data.data() + out_.begin);
    if (available >= 4) {
      // The length is little-endian and does not count its own four bytes: 05 01 00 00 is 5 + 256
      // = 261, a frame of 265 bytes. The frame is returned with its head.
      const std::size_t length = std::size_t{head[0]} | std::size_t{head[1]} << 8 |
                                 std::size_t{head[2]} << 16 | std::size_t{head[3]} << 24;
      if (available >= 4 + length) {
        std::vector<std::uint8_t> frame(head, head + 4 + length);
        out_.begin += 4 + length;
        out_.scanned = 0;
        return frame;
      }
    }
    if (!out_.open() || Clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

std::string ChildProcess::take_output() {
  for (std::size_t before = 0; out_.open() && before != out_.data.size();) {
    before = out_.data.size();
    pump(Clock::now());
  }
  // Only what the line and frame readers have not taken; the buffer then starts afresh.
  std::string text = out_.data.substr(out_.begin);
  out_.data.clear();
  out_.begin = out_.scanned = 0;
  return text;
}

void ChildProcess::close_output() { out_.close(); }

std::string ChildProcess::error_text() {
  // Pumps until a pump brings nothing more (at least once: nothing may have been read yet).
  for (std::size_t before = SIZE_MAX; err_.open() && before != err_.data.size();) {
    before = err_.data.size();
    pump(Clock::now());
  }
  return err_.data;
}

void ChildProcess::write_line(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  // A pipe may accept only part of the text, so the rest is offered again.
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(in_fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the child's standard input is closed");
    written += static_cast<std::size_t>(n);
  }
}

void ChildProcess::close_input() { close_fd(in_fd_); }

void ChildProcess::send(int signal) const {
  // Once reaped, the process id may belong to another process.
  if (!exit_) ::kill(pid_, signal);
}

void ChildProcess::reap(int options) {
  if (exit_) return;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  // With WNOHANG, waitpid returns 0 while the child still runs, and exit_ stays empty.
  if (done != pid_) return;
  exit_ = WIFSIGNALED(status) ? killed_by(WTERMSIG(status)) : exited(WEXITSTATUS(status));
}

bool ChildProcess::running() {
  reap(WNOHANG);
  return !exit_;
}

std::optional<Exit> ChildProcess::wait(Clock::time_point deadline) {
  for (;;) {
    reap(WNOHANG);
    if (exit_ || Clock::now() >= deadline) return exit_;
    // Pumps in slices of 10 ms, so a child with much to write does not block and its exit is
    // noticed soon.
    pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
  }
}

Finished ChildProcess::finish(Clock::time_point deadline) {
  if (!wait(deadline)) {
    send(SIGKILL);
    reap(0);
  }
  // The pipes end once the child is gone; a program it started may still hold them.
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while ((out_.open() || err_.open()) && Clock::now() < give_up) pump(give_up);
  // exit_ is set by now, either by the wait or by the blocking reap after SIGKILL.
  return Finished{*exit_, take_output(), error_text()};
}

long ChildProcess::memory_kib(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The number is followed by its unit, where stol stops. Without such a line, or once the
    // process is gone, the result is -1.
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

std::string ChildProcess::descriptor_target(int fd) const {
  const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminating null, so the length decides. A failure gives an empty string.
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

Finished run_to_end(const Launch& launch, Clock::time_point deadline) {
  return ChildProcess(launch).finish(deadline);
}

}  // namespace vellumor::testing_support
