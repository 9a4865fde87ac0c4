#pragma once
// The sampling cycle: sample, stamp, diff, write, sleep; for ever.

#include <cstdint>

#include "cli/arguments.hpp"
#include "sample/graph_queries.hpp"
#include "util/failure.hpp"

namespace vellumor {

// Runs until the first failure, which it returns; it never ends otherwise.
[[nodiscard]] Failure run_cycles(const GraphQueries& graph, std::uint64_t interval_ms, OutputFormat format);

}  // namespace vellumor
