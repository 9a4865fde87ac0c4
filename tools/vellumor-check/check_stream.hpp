#pragma once
// A stream of records (a file, or standard input while the agent writes it)
// read into the health checker.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "health/health_checker.hpp"

namespace vellumor {

struct StreamOutcome {
  std::string error;    // unreadable or garbled: the run fails with it
  std::string warning;  // the last record was cut short: what came before it counts
  std::uint64_t records = 0;
  std::optional<std::uint64_t> first_ts;
  std::uint64_t last_ts = 0;
};

struct StreamOptions {
  // Records after this moment are not read.
  std::optional<std::uint64_t> until;
  // The input is being written as it is read: while it is silent the graph
  // stands as it is, so time goes on with the clock after the last record.
  bool live = false;
  // Called after each batch of records and as time goes on; false stops.
  std::function<bool()> after_batch;
};

StreamOutcome check_stream(int fd, HealthChecker& checker, const StreamOptions& options);

}  // namespace vellumor
