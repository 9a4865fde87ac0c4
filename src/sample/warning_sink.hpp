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

 protected:
  WarningSink() = default;
  WarningSink(const WarningSink&) = default;
  WarningSink& operator=(const WarningSink&) = default;
};

}  // namespace vellumor
