#pragma once
// What the page's answers are made from: a history of cycles, the graph after
// any of them and the records of one. A recording read into memory and a
// source stored in the database are both one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "diff/event.hpp"
#include "replay/graph_state.hpp"
#include "util/result.hpp"

namespace vellumor {

struct HistoryCycle {
  std::uint64_t ts = 0;
  std::uint64_t records = 0;
  // The first cycle of a later run of the agent: it starts from an empty graph,
  // so what changed is what differs from the cycle before, not its records.
  bool restart = false;
  bool operator==(const HistoryCycle&) const = default;
};

class History {
 public:
  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  History(History&&) = delete;
  History& operator=(History&&) = delete;
  virtual ~History() = default;

  // Takes in what arrived since it was last asked; a failure keeps what is known.
  // Called without the view's lock: the history reads its source first, and
  // holds `lock_readers()` (the view's lock) only while it changes what the
  // other members answer, so a slow read never stalls the view's answers.
  virtual Status<std::string> refresh(const std::function<std::unique_lock<std::mutex>()>& /*lock_readers*/) {
    return {};
  }
  [[nodiscard]] virtual std::size_t cycle_count() const = 0;
  [[nodiscard]] virtual HistoryCycle cycle(std::size_t index) const = 0;
  [[nodiscard]] virtual std::uint64_t record_count() const = 0;
  // Changes when cycles were inserted before others (an earlier run stored
  // late), so that what was known by cycle number no longer holds.
  [[nodiscard]] virtual std::uint64_t generation() const { return 0; }
  // The last cycle at or before `ms`, if any.
  [[nodiscard]] virtual std::optional<std::size_t> last_cycle_at_or_before(std::uint64_t ms) const = 0;
  // The graph after the last record of `cycle`.
  virtual Result<GraphState, std::string> state_after(std::size_t cycle) = 0;
  // The graph before `cycle`, the first kept of a run: empty, but where the
  // run's older records were dropped (the database keeps a keyframe there).
  virtual Result<GraphState, std::string> state_before_run(std::size_t /*cycle*/) { return GraphState{}; }
  // The records of the cycles [first, end), in order; none but `first` starts a run.
  virtual Status<std::string> for_each_record(std::size_t first, std::size_t end,
                                              const std::function<void(EventRecord&&)>& visit) = 0;
  // The history's own members of the status answer, each after a comma.
  virtual void status_members(std::string& out) const = 0;
};

}  // namespace vellumor
