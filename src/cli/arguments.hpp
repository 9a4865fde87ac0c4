#pragma once
// The parsed command line.

#include <cstdint>
#include <string>

namespace vellumor {

enum class OutputFormat : std::uint8_t { Json, Bitcode };

struct Arguments {
  std::string node = "/tarnwick/_discovery";
  std::uint64_t interval = 800;  // milliseconds of pause after each cycle
  OutputFormat format = OutputFormat::Json;
  bool operator==(const Arguments&) const = default;
};

}  // namespace vellumor
