#pragma once
// The one way the agent ends on a failure: a three-line report on standard
// error, the agent's node finalised, exit status 101.

#include <functional>
#include <source_location>
#include <string_view>

namespace vellumor {

// Writes the report with `rendering` as the error, runs the cleanup, exits 101.
[[noreturn]] void fail(std::string_view rendering,
                       std::source_location where = std::source_location::current());

// Set once the agent's node exists: leaves the graph in order after a failure.
void set_fatal_cleanup(std::function<void()> cleanup);

// The three report lines for a failure at `where` (exposed for tests).
std::string fatal_report(std::string_view rendering, std::source_location where);

}  // namespace vellumor
