#pragma once
// A source's problems as vellumor-store keeps them (vellumor.problems, each
// with its beginning and end): where the store has them, the view reads them
// rather than running the checks over the stored records again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection_pool.hpp"
#include "health/problem_timeline.hpp"
#include "util/result.hpp"

namespace vellumor {

class StoredProblems {
 public:
  StoredProblems(ConnectionPool& pool, std::string source) : pool_(pool), source_(std::move(source)) {}

  // The problems standing at `ms` (began <= ms < ended), listed as vellumor-check lists them.
  Result<std::vector<Problem>, std::string> standing_at(std::uint64_t ms);
  // Every error, with its end if it has one, in the order they began.
  Result<std::vector<ProblemInterval>, std::string> errors();
  // How far the store's checks went past the source's last record (a quiet
  // stream's time going on), if they did.
  Result<std::optional<std::uint64_t>, std::string> checked_to();

 private:
  ConnectionPool& pool_;
  std::string source_;
};

}  // namespace vellumor
