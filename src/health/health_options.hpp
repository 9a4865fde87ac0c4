#pragma once
// The options every tool that runs the checks takes, spelled and checked once:
// --grace SECONDS and --ignore GLOB (repeatable).

#include <string>
#include <string_view>

#include "health/health_checker.hpp"

namespace vellumor {

// Whether `option` is one of them.
bool is_health_option(std::string_view option);
// Applies `option` with its value to `settings`; the problem with it, if any.
std::string take_health_option(std::string_view option, std::string_view value, HealthSettings& settings);

}  // namespace vellumor
