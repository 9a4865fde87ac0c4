#pragma once
// vellumor-check's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/health_checker.hpp"
#include "health/problem.hpp"
#include "replay/moment.hpp"

namespace vellumor {

extern const std::string_view kCheckUsage;

struct CheckArguments {
  bool help = false;
  bool events = false;
  std::optional<Moment> at;
  Severity fail_on = Severity::Error;
  HealthSettings health;
  std::string file = "-";
  std::string db_url;  // with --db: read the stored source
  std::string source;
};

// The arguments, or the problem with them (a usage error).
struct ParsedCheckArguments {
  CheckArguments arguments;
  std::string problem;
};
ParsedCheckArguments parse_check_arguments(const std::vector<std::string_view>& args);

}  // namespace vellumor
