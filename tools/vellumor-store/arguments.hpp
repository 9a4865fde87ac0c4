#pragma once
// vellumor-store's command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/health_checker.hpp"

namespace vellumor {

extern const std::string_view kStoreUsage;

struct StoreArguments {
  std::string db;
  std::string source;
  bool follow = false;
  std::optional<unsigned> retain_days;
  HealthSettings health;   // the checks run on what is stored
  std::string file = "-";  // "-": standard input
};

// Parses the arguments into `out`; an empty text when they are fine, else the problem.
std::string parse_store_arguments(const std::vector<std::string_view>& args, StoreArguments& out);

}  // namespace vellumor
