#pragma once
// Keeps the sampler's warning lines for a test to look at.

#include <string>
#include <string_view>
#include <vector>

#include "sample/warning_sink.hpp"

namespace vellumor::testing_support {

class RecordingSink final : public WarningSink {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace vellumor::testing_support
