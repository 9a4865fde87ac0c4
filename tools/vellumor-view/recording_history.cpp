/*
 * Presents a recording held in memory through the history interface, and writes the stream's state
 * as JSON members.
 */
#include "recording_history.hpp"

#include "json_text.hpp"

namespace vellumor {
namespace {

void problem_json(const std::optional<ReplayProblem>& problem, std::string& out) {
  if (!problem) {
    out += "null";
    return;
  }
  out += "{\"record\":" + std::to_string(problem->record) + ",\"offset\":" + std::to_string(problem->offset) +
         ",\"message\":";
  json_string(problem->message, out);
  out += '}';
}

}  // namespace

void RecordingHistory::finish() {
  recording_.finish();
  ended_ = true;
}

HistoryCycle RecordingHistory::cycle(std::size_t index) const {
  // The index is not checked here: it must be below cycle_count().
  const Cycle& cycle = recording_.cycles()[index];
  return HistoryCycle{cycle.ts, cycle.records, false};
}

Status<std::string> RecordingHistory::for_each_record(std::size_t first, std::size_t end,
                                                      const std::function<void(EventRecord&&)>& visit) {
  recording_.for_each_record(first, end, visit);
  // Always a success: the stream's own error is reported through status_members.
  return {};
}

void RecordingHistory::status_members(std::string& out) const {
  // Begins with a comma, so `out` must already hold a member of the object being written.
  out += std::string(",\"live\":") + (live_ ? "true" : "false") +
         ",\"ended\":" + (ended_ ? "true" : "false") + ",\"error\":";
  problem_json(recording_.error(), out);
  out += ",\"warning\":";
  problem_json(recording_.warning(), out);
}

}  // namespace vellumor
