#include "cycle/stderr_warning_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellumor {

void StderrWarningSink::write_line(std::string_view line) {
  if (failure_) return;
  Status<WriteError> written = write_all(STDERR_FILENO, line, write_fn_);
  if (written) return;
  // A descriptor that takes no byte at all counts as an I/O error.
  int code = written.error().code != 0 ? written.error().code : EIO;
  failure_ = std::string("failed printing to stderr: ") + std::strerror(code);
}

}  // namespace vellumor
