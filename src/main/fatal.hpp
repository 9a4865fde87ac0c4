#pragma once
// The one way the agent ends on a failure: a three-line report on standard
// error, the agent's node finalised, exit status 101. Called by main only.

#include <functional>
#include <string>
#include <string_view>
#include "util/source_location.hpp"

#include "util/failure.hpp"

namespace vellumor {

// Writes the report of `failure` (at its own place, or else at `where`), runs
// `finalise` (which lets the agent's node leave the graph) and exits 101.
[[noreturn]] void fail(const Failure& failure, const std::function<void()>& finalise = {},
                       SourceLocation where = SourceLocation::current());

// The three report lines for a failure at `where` (exposed for tests).
std::string fatal_report(std::string_view rendering, SourceLocation where);

}  // namespace vellumor
