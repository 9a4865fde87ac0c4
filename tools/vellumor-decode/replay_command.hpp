#pragma once
// vellumor-decode --at WHEN and --from WHEN --to WHEN: the graph at a moment,
// or the records between two, from a stream in either format.

#include <string_view>
#include <vector>

namespace vellumor {

extern const std::string_view kReplayUsage;

// Whether the arguments name a moment (--at, --from or --to).
bool asks_for_replay(const std::vector<std::string_view>& args);

// Runs the command and returns the exit status: 0 done, 1 the stream could not
// be read or holds nothing at that moment, 2 a usage error.
int run_replay_command(const std::vector<std::string_view>& args);

}  // namespace vellumor
