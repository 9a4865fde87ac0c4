#pragma once
// Where the sampler's warning lines go: standard error in the agent, a
// recorder in tests.

#include <string_view>

namespace vellumor {

class WarningSink {
 public:
  virtual ~WarningSink() = default;
  // `line` ends with its line feed.
  virtual void write_line(std::string_view line) = 0;
};

// Writes each line to standard error with one write(2), so lines of other
// writers never cut into it. A failed write ends the agent.
class StderrWarningSink final : public WarningSink {
 public:
  void write_line(std::string_view line) override;
};

}  // namespace vellumor
