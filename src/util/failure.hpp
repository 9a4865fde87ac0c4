#pragma once
// A fatal failure on its way up to main, which reports it and ends the agent.

#include <optional>
#include <string>
#include "util/source_location.hpp"

namespace vellumor {

struct Failure {
  std::string rendering;  // the error as the report shows it
  // Set by a failure that names its own place (one inside the client
  // library's initialisation); the others are reported where main meets them.
  std::optional<SourceLocation> where;
};

}  // namespace vellumor
