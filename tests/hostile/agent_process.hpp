#pragma once
// The scripted agent as a child process, its standard output read through a
// pipe the test controls (or closed from the start), its standard error kept
// in a file.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumor::hostile {

enum class AgentStdout { Pipe, Closed };

class AgentProcess {
 public:
  // Runs vellumor-bin-scripted with `args`, playing the script at `script_path`.
  // `env`: more "NAME=value" settings for the child.
  AgentProcess(const std::vector<std::string>& args, const std::string& script_path,
               AgentStdout out = AgentStdout::Pipe, const std::vector<std::string>& env = {});
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // One JSON line without its line feed; nothing at the end of the stream.
  std::optional<std::string> read_line();
  // One binary record: its 4-byte length and its payload, as written.
  std::optional<std::vector<std::uint8_t>> read_frame();

  // Stops reading: the reader goes away.
  void close_reader();
  void send(int signal) const;
  // True while the process has not ended.
  bool running();
  // Waits for the end; the raw wait status.
  int wait();
  // Resident memory in KiB from /proc/<pid>/status: now (VmRSS) or at its peak (VmHWM).
  long rss_kib(const char* field = "VmRSS") const;
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

 private:
  bool fill(std::size_t wanted);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
  std::vector<char> buffer_;
  std::vector<char> chunk_;
  std::size_t begin_ = 0;
};

// A file in the temporary folder holding `text`, removed by the caller.
std::string write_temp_file(const std::string& stem, const std::string& text);

// `$VELLUMOR_BUILD_DIR/<relative>`.
std::string built(const std::string& relative);

}  // namespace vellumor::hostile
