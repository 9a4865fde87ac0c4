/*
 * Blocks SIGINT, SIGTERM and SIGHUP on the calling thread for the lifetime of an object, through
 * two guards that share one signal set. Each guard saves the old mask when built and puts it back
 * when destroyed, so guards must end in reverse order on the thread that made them.
 */
#include "cycle/termination_hold.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <initializer_list>

namespace vellumor {

namespace {

sigset_t termination_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

bool is_regular_file(int fd) {
  struct stat status {};
  // A descriptor that fstat cannot examine counts as not regular.
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

TerminationHold::TerminationHold(bool active) : active_(active) {
  if (!active_) return;
  const sigset_t held = termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminationHold::~TerminationHold() {
  if (active_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TerminationStaysOnThisThread::TerminationStaysOnThisThread() {
  const sigset_t blocked = termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

TerminationStaysOnThisThread::~TerminationStaysOnThisThread() {
  // Signals that arrived meanwhile are pending and act now.
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vellumor
