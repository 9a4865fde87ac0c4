#pragma once
// A program run as a child process, for tests that watch one from outside: its
// standard input a pipe the test writes (or a file), its standard output and
// error pipes the test reads with deadlines (or closed, or a pipe nobody reads).
// Every read drains both output pipes, so a child never blocks on the one the
// test is not reading.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor::testing_support {

using Clock = std::chrono::steady_clock;

// How long a read or a wait lasts unless told otherwise: a hung test fails, it does not hang.
inline constexpr std::chrono::seconds kReadPatience{60};

// What becomes of descriptor 1 or 2 of the child.
enum class Output {
  Pipe,               // read by the test
  Closed,             // the child starts with it closed
  PipeWithoutReader,  // a pipe whose reading end is closed: writing to it fails
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // "NAME=value" entries added to this process's environment, each replacing its name there.
  std::vector<std::string> env;
  std::string stdin_file;  // standard input read from this file; otherwise a pipe (write_line)
  Output out = Output::Pipe;
  Output err = Output::Pipe;
  std::string err_file;  // descriptor 2 opened for writing on this file instead (e.g. /dev/full)
  std::optional<std::uint64_t> address_space_kib;  // RLIMIT_AS, as `ulimit -v` sets it
};

// How a child ended: its exit status, or the signal that ended it.
struct Exit {
  int code = -1;
  int signal = 0;
  bool operator==(const Exit&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Exit& exit) {
    return exit.signal != 0 ? os << "signal " << exit.signal : os << "exit " << exit.code;
  }
};

inline Exit exited(int code) { return Exit{code, 0}; }
inline Exit killed_by(int signal) { return Exit{-1, signal}; }

// What a child wrote (standard output not read before, all of standard error), and how it ended.
struct Finished {
  Exit exit;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  explicit ChildProcess(const Launch& launch);
  // Closes standard input, sends SIGTERM, and SIGKILL if the child has not ended 10 s later.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of standard output without its line feed; nothing at the end of the stream or the deadline.
  std::optional<std::string> read_line(Clock::time_point deadline = Clock::now() + kReadPatience);
  // One binary record from standard output: its 4-byte little-endian length and its payload.
  std::optional<std::vector<std::uint8_t>> read_frame(Clock::time_point deadline = Clock::now() +
                                                                                   kReadPatience);
  // Standard output that has arrived and not been read, without waiting.
  std::string take_output();
  // Stops reading standard output: the child's end becomes a pipe without reader.
  void close_output();

  // One line of standard error, as read_line.
  std::optional<std::string> read_error_line(Clock::time_point deadline = Clock::now() + kReadPatience);
  // All the child has written to standard error so far, without waiting.
  std::string error_text();

  void write_line(std::string_view line);  // to standard input
  void close_input();

  void send(int signal) const;
  [[nodiscard]] bool running();
  // Waits for the end, reading the outputs meanwhile; nothing if the child still runs at the deadline.
  std::optional<Exit> wait(Clock::time_point deadline = Clock::now() + kReadPatience);
  // Waits for the end (SIGKILL at the deadline) and reads both outputs to their end.
  Finished finish(Clock::time_point deadline = Clock::now() + kReadPatience);

  [[nodiscard]] pid_t pid() const { return pid_; }
  // A field of /proc/<pid>/status in KiB: resident memory now (VmRSS) or at its peak (VmHWM).
  [[nodiscard]] long memory_kib(const char* field = "VmRSS") const;
  // What descriptor `fd` of the child refers to now, as /proc shows it.
  [[nodiscard]] std::string descriptor_target(int fd) const;

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    std::size_t begin = 0;    // what is before it has been read
    std::size_t scanned = 0;  // from begin, bytes known to hold no line feed
    [[nodiscard]] bool open() const { return fd >= 0; }
    std::optional<std::string> take_line();
    void close();
  };

  // Reads what the open output pipes hold, waiting for it until `until` at most.
  void pump(Clock::time_point until);
  std::optional<std::string> read_line_from(Stream& stream, Clock::time_point deadline);
  void reap(int options);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  Stream out_;
  Stream err_;
  std::vector<char> chunk_;
  std::optional<Exit> exit_;
};

// Runs `launch` to its end; killed (SIGKILL) if it still runs at the deadline.
Finished run_to_end(const Launch& launch, Clock::time_point deadline = Clock::now() + kReadPatience);

}  // namespace vellumor::testing_support
