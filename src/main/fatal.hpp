#pragma once
// The one way the agent ends on a failure: a three-line report on standard
// error, the agent's node finalised, exit status 101. Called by main only.
//
// Nothing on this path allocates: the report is put together in a buffer
// reserved with the program and written with write(2), so that an agent out of
// memory still ends with its report and 101, not with std::terminate.

#include <span>
#include <string_view>

#include "util/failure.hpp"
#include "util/source_location.hpp"
#include "util/write_all.hpp"

namespace vellumor {

// What fail runs after the report: a reference to a callable that outlives the
// call (the lambda in fail's own argument list does), which, unlike
// std::function, never allocates.
class Finaliser {
 public:
  Finaliser() = default;
  // Implicit, so that a lambda is passed as it is.
  template <class Callable>
  Finaliser(const Callable& callable)
      : callable_(&callable), call_([](const void* held) { (*static_cast<const Callable*>(held))(); }) {}
  void operator()() const {
    if (call_ != nullptr) call_(callable_);
  }

 private:
  const void* callable_ = nullptr;
  void (*call_)(const void*) = nullptr;
};

// Writes the report of `failure` (at its own place, or else at `where`), runs
// `finalise` (which lets the agent's node leave the graph) and exits 101.
[[noreturn]] void fail(const Failure& failure, Finaliser finalise = {},
                       SourceLocation where = SourceLocation::current());

// The same for an allocation that failed in the agent's own code, with a
// rendering that needs no memory.
[[noreturn]] void fail_out_of_memory(Finaliser finalise = {},
                                     SourceLocation where = SourceLocation::current());

// The three report lines for a failure at `where`, written to `fd` through
// `room`: in one write when they fit, in as many as needed when not, never cut.
Status<WriteError> write_fatal_report(int fd, std::string_view rendering, SourceLocation where,
                                      std::span<char> room, WriteFunction write_fn = nullptr);

}  // namespace vellumor
