#include "health/problem_timeline.hpp"

#include <algorithm>

namespace vellumor {
namespace {

std::string key_of(const Problem& problem) { return problem_key(problem.code, problem.subject); }

}  // namespace

void ProblemTimeline::take(std::vector<ProblemEvent>&& events) {
  for (ProblemEvent& event : events) {
    std::string key = key_of(event.problem);
    if (event.ended) {
      const auto it = open_.find(key);
      if (it == open_.end()) continue;
      intervals_[it->second].ended = *event.ended;
      open_.erase(it);
      continue;
    }
    // A problem that begins again without an end first would leave an interval open for ever.
    if (const auto it = open_.find(key); it != open_.end())
      intervals_[it->second].ended = event.problem.began;
    open_[std::move(key)] = intervals_.size();
    intervals_.push_back({std::move(event.problem), std::nullopt});
  }
}

std::vector<const ProblemInterval*> ProblemTimeline::standing_at(std::uint64_t moment) const {
  // Intervals come in the order they began: those after `moment` are not looked at.
  const auto after = std::upper_bound(
      intervals_.begin(), intervals_.end(), moment,
      [](std::uint64_t at, const ProblemInterval& interval) { return at < interval.problem.began; });
  std::vector<const ProblemInterval*> standing;
  for (auto it = intervals_.begin(); it != after; ++it) {
    if (it->stands_at(moment)) standing.push_back(&*it);
  }
  std::sort(standing.begin(), standing.end(), [](const ProblemInterval* a, const ProblemInterval* b) {
    return listed_before(a->problem, b->problem);
  });
  return standing;
}

void ProblemTimeline::clear() {
  intervals_.clear();
  open_.clear();
}

}  // namespace vellumor
