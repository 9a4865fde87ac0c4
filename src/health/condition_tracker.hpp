#pragma once
// Conditions the checks find, turned into problems: one begins once it has
// held for the grace period and ends when the checks no longer find it. Time
// is the records' ts, so a stream gives the same problems however fast it is
// read.

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "health/problem.hpp"

namespace vellumor {

// What one check finds about one subject, now.
struct Condition {
  ProblemCode code = ProblemCode::Dangling;
  Severity severity = Severity::Info;
  std::string subject;
  std::string detail;
  // The names `--ignore` is matched against: the subject's topic, service,
  // action or node.
  std::vector<std::string> names;
};

class ConditionTracker {
 public:
  ConditionTracker(std::uint64_t grace_ms, std::vector<std::string> ignore)
      : grace_ms_(grace_ms), ignore_(std::move(ignore)) {}

  // Everything `owner` (a topic, a service, a node ...) shows at `ts`: what
  // it showed before and no longer shows ends; what is new waits its grace.
  // A standing problem whose severity or detail changes ends and begins again
  // at `ts`, without a new grace: the fault held all along.
  void update(const std::string& owner, std::vector<Condition>&& found, std::uint64_t ts);
  // Conditions whose grace ends before `ts` (or at it, when `inclusive`) begin.
  void mature(std::uint64_t ts, bool inclusive);

  [[nodiscard]] std::vector<Problem> standing() const;
  // Events since the last call, in time order.
  std::vector<ProblemEvent> take_events() { return std::exchange(events_, {}); }

 private:
  struct Tracked {
    Problem problem;  // began is set once raised
    std::uint64_t seen = 0;
    bool raised = false;
  };
  using Due = std::pair<std::uint64_t, std::string>;

  [[nodiscard]] bool ignored(const Condition& condition) const;
  void end(Tracked& tracked, std::uint64_t ts);

  std::uint64_t grace_ms_;
  std::vector<std::string> ignore_;
  std::unordered_map<std::string, Tracked> tracked_;                 // by code and subject
  std::unordered_map<std::string, std::vector<std::string>> owned_;  // owner -> keys
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
  std::vector<ProblemEvent> events_;
};

}  // namespace vellumor
