#pragma once
// The sampling cycle: sample, stamp, diff, write, sleep; for ever.

#include <cstdint>

#include "arguments.hpp"
#include "ros/agent_node.hpp"

namespace vellumor {

// Every failure inside is fatal (vellumor::fail); the cycle itself never ends.
[[noreturn]] void run_cycles(const AgentNode& node, std::uint64_t interval_ms, OutputFormat format);

}  // namespace vellumor
