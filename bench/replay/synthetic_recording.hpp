#pragma once
// A synthetic recording of a large graph for the replay benchmarks: a first
// cycle that adds every node, topic and service, then cycles in which a few
// nodes leave and come back and topics change their endpoints.

#include <cstdint>
#include <string>

namespace vellumor::bench {

enum class RecordingFormat { Json, Binary };

struct SyntheticShape {
  std::uint64_t nodes = 1000;
  std::uint64_t records = 1'000'000;
  std::uint64_t changes_per_cycle = 8;  // nodes that leave or come back each cycle
};

// The stream's bytes; `cycles` receives the number of cycles in it.
std::string synthetic_recording(RecordingFormat format, const SyntheticShape& shape,
                                std::uint64_t* cycles = nullptr);

}  // namespace vellumor::bench
