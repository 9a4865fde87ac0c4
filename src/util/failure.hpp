#pragma once
// A fatal failure on its way up to main, which reports it and ends the agent.

#include <optional>
#include <source_location>
#include <string>

namespace vellumor {

struct Failure {
  std::string rendering;  // the error as the report shows it
  // Set by a failure that names its own place (one inside the client
  // library's initialisation); the others are reported where main meets them.
  std::optional<std::source_location> where;
};

}  // namespace vellumor
