#pragma once
// The agent's warning lines on standard error.

#include <optional>
#include <string>
#include <string_view>

#include "sample/warning_sink.hpp"
#include "util/write_all.hpp"

namespace vellumor {

// Writes each line to standard error in one piece, so lines of other writers
// never cut into it. After a failed write it writes nothing more and keeps the
// failure for the cycle, which ends the agent with it.
class StderrWarningSink final : public WarningSink {
 public:
  explicit StderrWarningSink(WriteFunction write_fn = nullptr) : write_fn_(write_fn) {}
  void write_line(std::string_view line) override;

  // "failed printing to stderr: <the system's message>", once a write failed.
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

 private:
  WriteFunction write_fn_;
  std::optional<std::string> failure_;
};

}  // namespace vellumor
