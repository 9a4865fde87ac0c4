#pragma once
// The agent's warning lines on standard error.

#include <string_view>

#include "sample/warning_sink.hpp"

namespace vellumor {

// Writes each line to standard error with one write(2), so lines of other
// writers never cut into it. A failed write ends the agent.
class StderrWarningSink final : public WarningSink {
 public:
  void write_line(std::string_view line) override;
};

}  // namespace vellumor
