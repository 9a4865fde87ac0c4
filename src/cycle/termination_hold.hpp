#pragma once
// Holds back the terminating signals while one record is written to a regular file.

#include <signal.h>

namespace vellumor {

// True when `fd` is open on a regular file.
bool is_regular_file(int fd);

// While it lives (and is active), SIGINT, SIGTERM and SIGHUP stay pending. The kernel stops a
// file write between two pages when a fatal signal arrives, which leaves a cut record at the end
// of the file (seen with `kill -TERM` on an agent appending to a file); held back, the signal ends
// the process right after the record, by the same signal. Pipes and terminals are not held: a
// write to a stalled reader must not keep a signal from ending the agent.
//
// A process-wide signal may be delivered to any thread that does not block it, and the client
// library runs threads of its own: they must be started inside a TerminationStaysOnThisThread,
// or a signal taken by one of them would still cut the record.
class TerminationHold {
 public:
  explicit TerminationHold(bool active);
  ~TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;

 private:
  bool active_;
  sigset_t previous_{};
};

// While it lives, SIGINT, SIGTERM and SIGHUP are blocked on this thread, so every thread started
// meanwhile keeps them blocked for good; afterwards they reach only this thread.
class TerminationStaysOnThisThread {
 public:
  TerminationStaysOnThisThread();
  ~TerminationStaysOnThisThread();
  TerminationStaysOnThisThread(const TerminationStaysOnThisThread&) = delete;
  TerminationStaysOnThisThread& operator=(const TerminationStaysOnThisThread&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace vellumor
