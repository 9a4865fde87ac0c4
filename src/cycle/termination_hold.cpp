#include "cycle/termination_hold.hpp"

#include <sys/stat.h>

#include <initializer_list>

namespace vellumor {

bool is_regular_file(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

TerminationHold::TerminationHold(bool active) : active_(active) {
  if (!active_) return;
  sigset_t held;
  sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  // The agent is single-threaded, so the process mask is this thread's.
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

TerminationHold::~TerminationHold() {
  if (active_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vellumor
