#pragma once
// The graph's problems over a history, for the page: the health checker fed
// the history's records as they come (a recording as it is read, a stored
// source as it is asked), and the intervals its problems stood in, so that the
// problems at any cycle shown are those vellumor-check --at names for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "graph_view.hpp"
#include "health/health_checker.hpp"
#include "health/problem_timeline.hpp"
#include "history.hpp"
#include "stored_problems.hpp"

namespace vellumor {

class ProblemsView {
 public:
  // With `fed_on_answer`, each answer first takes in what the history gained
  // (a stored source); otherwise whoever reads the stream calls catch_up. With
  // `stored`, the problems are those the store kept, and no checks run here.
  ProblemsView(GraphView& view, History& history, HealthSettings settings, bool fed_on_answer,
               StoredProblems* stored = nullptr)
      : view_(view),
        history_(history),
        settings_(std::move(settings)),
        checker_(settings_),
        fed_on_answer_(fed_on_answer),
        stored_(stored) {}

  // Under the view's lock: feeds the checker the records it has not had, of
  // every cycle but the last (which may grow) or, with `whole`, of all; then
  // time reaches the last cycle's ts.
  Status<std::string> catch_up(bool whole);
  // Under the view's lock: a live stream has been silent, its graph standing
  // as it is, until `moment`.
  void advance_to(std::uint64_t moment);

  // {"cycle":i,"at":ms,"counts":{"error":N,"warning":N,"info":N},
  //  "problems":[{"code":..,"severity":..,"subject":..,"began":ms,"detail":{..}},...],
  //  "errors":[{"began":ms,"ended":ms|null,"from":cycle,"to":cycle|null},...]}
  // for cycle i (the last one when i is past the end): the problems standing at
  // the cycle's ts (the last cycle's: as far as time has reached), worst first,
  // and every error's interval with the first cycle it stands at and the first
  // after it no longer does (for marks on the slider). {"cycle":-1} while there is no cycle.
  [[nodiscard]] Answer problems_json(std::uint64_t cycle);
  // The problems standing at the last cycle, by severity (info, warning, error).
  [[nodiscard]] Result<std::array<std::size_t, 3>, std::string> counts_now();

 private:
  void start_over();
  // The first cycle whose ts is at or after `ms`; the cycle count if none is.
  [[nodiscard]] std::size_t first_cycle_from(std::uint64_t ms) const;

  GraphView& view_;
  History& history_;
  HealthSettings settings_;
  HealthChecker checker_;
  ProblemTimeline timeline_;
  bool fed_on_answer_;
  StoredProblems* stored_;
  // The checker has had the first `fed_in_cycle_` records of cycle `fed_cycle_` and all before it.
  std::size_t fed_cycle_ = 0;
  std::uint64_t fed_in_cycle_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace vellumor
