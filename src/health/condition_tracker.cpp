/*
 * Turns the conditions found by checks into problems with a beginning and an end. update() takes
 * an owner's complete current set, starts the grace of new conditions and ends those that are
 * gone; mature() raises the ones whose grace is over. Both append to events_. Even with a grace of
 * zero, a new condition is raised by mature() and not by update().
 */
#include "health/condition_tracker.hpp"

#include <algorithm>

#include "health/graph_names.hpp"

namespace vellumor {
namespace {

std::string key_of(const Condition& condition) { return problem_key(condition.code, condition.subject); }

}  // namespace

bool ConditionTracker::ignored(const Condition& condition) const {
  for (const std::string& pattern : ignore_) {
    for (const std::string& name : condition.names) {
      if (glob_match(pattern, name)) return true;
    }
  }
  return false;
}

// A condition that goes away within its grace was never announced, so it ends without an event.
// The end time is never put before the beginning.
void ConditionTracker::end(Tracked& tracked, std::uint64_t ts) {
  if (tracked.raised) events_.push_back({tracked.problem, std::max(ts, tracked.problem.began)});
}

void ConditionTracker::update(const std::string& owner, std::vector<Condition>&& found, std::uint64_t ts) {
  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (Condition& condition : found) {
    if (ignored(condition)) continue;
    std::string key = key_of(condition);
    auto [it, fresh] = tracked_.try_emplace(key);
    Tracked& tracked = it->second;
    Problem& problem = tracked.problem;
    const bool changed = problem.severity != condition.severity || problem.detail != condition.detail;
    if (fresh) {
      problem.code = condition.code;
      problem.subject = std::move(condition.subject);
      tracked.seen = ts;
      due_.emplace(ts + grace_ms_, key);
    } else if (tracked.raised && changed) {
      // Closes the problem with its old severity and detail before they are overwritten; the new
      // version is then raised without a second grace.
      end(tracked, ts);
      problem.began = ts;
    }
    problem.severity = condition.severity;
    problem.detail = std::move(condition.detail);
    if (tracked.raised && changed) events_.push_back({problem, std::nullopt});
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  auto& before = owned_[owner];
  for (const std::string& key : before) {
    // The binary search relies on the sort above.
    if (std::binary_search(keys.begin(), keys.end(), key)) continue;
    auto it = tracked_.find(key);
    if (it == tracked_.end()) continue;
    end(it->second, ts);
    tracked_.erase(it);
  }
  if (keys.empty()) {
    owned_.erase(owner);
  } else {
    before = std::move(keys);
  }
}

void ConditionTracker::mature(std::uint64_t ts, bool inclusive) {
  while (!due_.empty() && (due_.top().first < ts || (inclusive && due_.top().first == ts))) {
    const auto [due, key] = due_.top();
    due_.pop();
    auto it = tracked_.find(key);
    // A condition that ended and came back is due at its own time.
    if (it == tracked_.end() || it->second.raised || it->second.seen + grace_ms_ != due) continue;
    it->second.raised = true;
    it->second.problem.began = due;
    events_.push_back({it->second.problem, std::nullopt});
  }
}

std::vector<Problem> ConditionTracker::standing() const {
  std::vector<Problem> problems;
  for (const auto& [key, tracked] : tracked_) {
    if (tracked.raised) problems.push_back(tracked.problem);
  }
  std::sort(problems.begin(), problems.end(), listed_before);
  return problems;
}

}  // namespace vellumor
