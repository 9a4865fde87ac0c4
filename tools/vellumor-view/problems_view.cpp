/*
 * Answers which problems stood at a cycle, and where on the slider errors began and ended. Records
 * flow from the history through catch_up into the checker, and the events the checker yields go
 * into the timeline, which the answers then query. When problems_json has a stored source, it
 * reads problems and error intervals from there instead. The checker, the timeline and the fed
 * position move together under the view's lock: the position says which record comes next, so a
 * record is neither fed twice nor skipped between calls.
 */
#include "problems_view.hpp"

#include <algorithm>
#include <array>

#include "json_text.hpp"

namespace vellumor {

void ProblemsView::start_over() {
  // The checker, the timeline and the position are dropped together, since a fresh checker must be
  // fed again from record 0. Taking the generation last marks this numbering of cycles as the one
  // the position refers to.
  checker_ = HealthChecker(settings_);
  timeline_.clear();
  fed_cycle_ = 0;
  fed_in_cycle_ = 0;
  generation_ = history_.generation();
}

Status<std::string> ProblemsView::catch_up(bool whole) {
  // Cycles stored late before others: what was fed no longer lines up with their numbers.
  if (history_.generation() != generation_) start_over();
  const std::size_t cycles = history_.cycle_count();
  if (cycles == 0) return {};
  // A cycle that was last at the previous call may have been fed whole and have a successor now.
  // If cycle 4 had all its 10 records fed and cycle 5 has arrived, the position goes from (4, 10)
  // to (5, 0).
  while (fed_cycle_ + 1 < cycles && fed_in_cycle_ >= history_.cycle(fed_cycle_).records) {
    fed_in_cycle_ -= history_.cycle(fed_cycle_).records;
    ++fed_cycle_;
  }
  // Without `whole` the last cycle is left out, so a history of one cycle feeds nothing yet.
  const std::size_t end = whole ? cycles : cycles - 1;
  std::uint64_t skip = fed_in_cycle_;
  auto visit = [&](EventRecord&& record) {
    if (skip > 0) {
      --skip;
      return;
    }
    checker_.apply(std::move(record));
    ++fed_in_cycle_;
    // The last cycle may still grow: the count stays on it until another follows.
    if (fed_cycle_ + 1 < cycles && fed_in_cycle_ == history_.cycle(fed_cycle_).records) {
      ++fed_cycle_;
      fed_in_cycle_ = 0;
    }
  };
  Status<std::string> read;
  while (read && fed_cycle_ < end) {
    const std::size_t first = fed_cycle_;
    // One read a run: a later run's first cycle starts the checker's graph again.
    std::size_t stop = first + 1;
    while (stop < end && !history_.cycle(stop).restart) ++stop;
    // Only a run not yet begun starts the stream: doing so halfway through a cycle would lose the
    // graph built from its earlier records.
    if (fed_in_cycle_ == 0 && history_.cycle(first).restart) checker_.start_stream();
    // The read begins at the first record of the cycle, so those already fed pass by uncounted.
    skip = fed_in_cycle_;
    read = history_.for_each_record(first, stop, visit);
    // Without this break the loop would not end, as the position never moves beyond cycles - 1,
    // which is below `end` here.
    if (stop == cycles) break;  // the count stays on the last cycle
  }
  if (read && whole) checker_.advance_to(history_.cycle(cycles - 1).ts);
  // Events are taken even after a failed read: the records before the failure count as fed and
  // will not be visited again.
  timeline_.take(checker_.take_events());
  return read;
}

void ProblemsView::advance_to(std::uint64_t moment) {
  checker_.advance_to(moment);
  timeline_.take(checker_.take_events());
}

Result<std::array<std::size_t, 3>, std::string> ProblemsView::counts_now() {
  if (fed_on_answer_) {
    // Asked of every source at once, from the list of sources: nobody else asked it to look.
    if (auto refreshed = history_.refresh([this] { return view_.lock(); }); !refreshed)
      return Unexpected{refreshed.error()};
  }
  auto lock = view_.lock();
  if (fed_on_answer_) {
    if (auto caught = catch_up(true); !caught) return Unexpected{caught.error()};
  }
  std::array<std::size_t, 3> counts{};
  const std::size_t cycles = history_.cycle_count();
  if (cycles == 0) return counts;
  // On a quiet stream time may have passed the last cycle: with its ts at 5000 and the checker at
  // 8000, problems are counted at 8000.
  const std::uint64_t at = std::max(history_.cycle(cycles - 1).ts, checker_.now());
  for (const ProblemInterval* interval : timeline_.standing_at(at))
    ++counts[static_cast<std::size_t>(interval->problem.severity)];
  return counts;
}

std::size_t ProblemsView::first_cycle_from(std::uint64_t ms) const {
  // Zero is answered apart because ms - 1 would wrap to the largest value. Otherwise, with cycles
  // at 100, 200 and 300, ms 200 finds cycle 0 as the last up to 199 and gives 1, while ms 301
  // gives 3, the cycle count.
  if (ms == 0) return 0;
  const auto before = history_.last_cycle_at_or_before(ms - 1);
  return before ? *before + 1 : 0;
}

Answer ProblemsView::problems_json(std::uint64_t cycle) {
  auto lock = view_.lock();
  if (fed_on_answer_ && stored_ == nullptr) {
    if (auto caught = catch_up(true); !caught) return Answer{503, error_json(caught.error())};
  }
  const std::size_t cycles = history_.cycle_count();
  if (cycles == 0) return Answer{200, "{\"cycle\":-1}"};
  if (cycle >= cycles) cycle = cycles - 1;
  std::uint64_t at = history_.cycle(cycle).ts;
  std::vector<Problem> standing;
  std::vector<ProblemInterval> stored_errors;
  const std::vector<ProblemInterval>* errors = &stored_errors;
  if (stored_ != nullptr) {
    if (cycle + 1 == cycles) {
      auto checked = stored_->checked_to();
      if (!checked) return Answer{503, error_json(checked.error())};
      // With no checked moment the 0 leaves the cycle's ts as it is.
      at = std::max(at, checked->value_or(0));
    }
    auto found = stored_->standing_at(at);
    auto all = stored_->errors();
    if (!found) return Answer{503, error_json(found.error())};
    if (!all) return Answer{503, error_json(all.error())};
    standing = std::move(*found);
    stored_errors = std::move(*all);
  } else {
    // The last cycle stands until the next: on a live stream time has gone on since.
    if (cycle + 1 == cycles) at = std::max(at, checker_.now());
    for (const ProblemInterval* interval : timeline_.standing_at(at)) standing.push_back(interval->problem);
    errors = &timeline_.intervals();
  }

  std::array<std::size_t, 3> counts{};
  std::string list;
  for (const Problem& problem : standing) {
    ++counts[static_cast<std::size_t>(problem.severity)];
    if (!list.empty()) list += ',';
    list += "{\"code\":\"" + std::string(spelling(problem.code)) + "\",\"severity\":\"" +
            std::string(spelling(problem.severity)) + "\",\"subject\":";
    json_string(problem.subject, list);
    // The detail goes in unescaped because it is JSON already, unlike the subject.
    list += ",\"began\":" + std::to_string(problem.began) + ",\"detail\":" + problem.detail + '}';
  }
  std::string marks;
  for (const ProblemInterval& interval : *errors) {
    if (interval.problem.severity != Severity::Error) continue;
    if (!marks.empty()) marks += ',';
    // An error can begin after the last cycle's ts, once time has gone on. With cycles at 100, 200
    // and 300, one begun at 450 gives 3 and is held to cycle 2; an end at 450 stays 3, past the
    // last cycle.
    const std::size_t from = std::min(first_cycle_from(interval.problem.began), cycles - 1);
    marks += "{\"began\":" + std::to_string(interval.problem.began) +
             ",\"ended\":" + (interval.ended ? std::to_string(*interval.ended) : "null") +
             ",\"from\":" + std::to_string(from) +
             ",\"to\":" + (interval.ended ? std::to_string(first_cycle_from(*interval.ended)) : "null") + '}';
  }
  return Answer{200, "{\"cycle\":" + std::to_string(cycle) + ",\"at\":" + std::to_string(at) +
                         ",\"counts\":{\"error\":" + std::to_string(counts[2]) + ",\"warning\":" +
                         std::to_string(counts[1]) + ",\"info\":" + std::to_string(counts[0]) +
                         "},\"problems\":[" + list + "],\"errors\":[" + marks + "]}"};
}

}  // namespace vellumor
