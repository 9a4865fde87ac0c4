#pragma once
// The sampling cycle: sample, stamp, diff, write, sleep; for ever.

#include <cstdint>

#include "cli/arguments.hpp"
#include "sample/graph_queries.hpp"

namespace vellumor {

// Every failure inside is fatal (vellumor::fail); the cycle itself never ends.
[[noreturn]] void run_cycles(const GraphQueries& graph, std::uint64_t interval_ms, OutputFormat format);

}  // namespace vellumor
