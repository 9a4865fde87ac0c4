#include "cycle/stderr_warning_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cycle/fatal.hpp"

namespace vellumor {

void StderrWarningSink::write_line(std::string_view line) {
  while (!line.empty()) {
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      fail(std::string("failed printing to stderr: ") + std::strerror(error));
    }
    // A short write (a full pipe) leaves the rest for the next call.
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vellumor
