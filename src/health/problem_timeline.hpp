#pragma once
// The problems of a stream as intervals, each from its beginning to its end,
// built from a HealthChecker's events: which stood at any moment, for a
// reader that moves back and forth in time (the view's slider).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "health/problem.hpp"

namespace vellumor {

struct ProblemInterval {
  Problem problem;                     // problem.began is where it begins
  std::optional<std::uint64_t> ended;  // none while it stands
  // Stands at `moment`: began <= moment < ended.
  [[nodiscard]] bool stands_at(std::uint64_t moment) const {
    return problem.began <= moment && (!ended || moment < *ended);
  }
};

class ProblemTimeline {
 public:
  // Takes the checker's events in the order it gave them: a beginning opens an
  // interval, an end closes the one open with the same code and subject.
  void take(std::vector<ProblemEvent>&& events);
  // The problems standing at `moment`, as vellumor-check --at lists them.
  [[nodiscard]] std::vector<const ProblemInterval*> standing_at(std::uint64_t moment) const;
  // Every interval, in the order they began.
  [[nodiscard]] const std::vector<ProblemInterval>& intervals() const { return intervals_; }
  void clear();

 private:
  std::vector<ProblemInterval> intervals_;
  std::unordered_map<std::string, std::size_t> open_;  // code and subject -> index
};

}  // namespace vellumor
