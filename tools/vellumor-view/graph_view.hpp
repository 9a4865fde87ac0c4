#pragma once
// What the page asks of a history: its progress, and the graph at one cycle
// with that cycle's changes marked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "history.hpp"
#include "replay/graph_document.hpp"

namespace vellumor {

// An HTTP status and a JSON body.
struct Answer {
  int status = 200;
  std::string body;
  bool operator==(const Answer&) const = default;
};

class GraphView {
 public:
  explicit GraphView(History& history) : history_(history) {}

  // Held by whoever changes the history while the view may answer.
  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

  // {"cycles":N,"records":N,"generation":N,"first_ts":..,"last_ts":..} and the history's own members,
  // after taking in what the history gained.
  [[nodiscard]] Answer status_json();
  // {"cycle":i,"generation":g,"ts":T,"graph":{document},"changes":{"added":[ids],"changed":[ids],
  // "removed":[ids]}} for cycle i (the last one when i is past the end), its number as generation g
  // of the history numbers cycles; {"cycle":-1} while there is none. With `since` below the cycle
  // count (a cycle the reader already has, numbered in generation `since_generation` when given),
  // "graph" gives way to "since":j,"delta":{"nodes":[...],"topics":[...],"services":[...],
  // "removed":[ids]}: the entries that differ from cycle j's graph, spelled as in the document, and
  // the ids it held that cycle i has not. A `since` of another generation is ignored. With
  // `endpoints` left out, topics give only their types, and a delta leaves out the topics whose
  // types did not change (the page draws from the nodes' lists, and asks topic_json for the rest).
  static constexpr std::uint64_t kAnyGeneration = UINT64_MAX;
  [[nodiscard]] Answer graph_json(std::uint64_t cycle, std::uint64_t since = UINT64_MAX,
                                  std::uint64_t since_generation = kAnyGeneration,
                                  TopicEndpoints endpoints = TopicEndpoints::kListed);
  // {"cycle":i,"topic":{entry}}: the topic `name` after cycle i (the last one when i is past the
  // end) with its endpoints; 404 when it has none such.
  [[nodiscard]] Answer topic_json(std::uint64_t cycle, const std::string& name);
  // The last cycle at or before `ms`, as {"cycle":i}; the first one when none is.
  [[nodiscard]] Answer cycle_at_json(std::uint64_t ms) const;

 private:
  Result<std::string, std::string> graph_answer(std::uint64_t cycle, std::uint64_t since,
                                                TopicEndpoints endpoints);
  // The graph after `cycle`, from the few kept, else from the history.
  Result<const GraphState*, std::string> state_after(std::uint64_t cycle);
  // The graph after `cycle` if it is kept, else null.
  const GraphState* kept_after(std::uint64_t cycle);
  // Keeps `state` as the graph after `cycle`, in place of the one used longest ago.
  const GraphState& keep(std::uint64_t cycle, GraphState&& state);
  struct KeptState;
  // A graph kept for a cycle a little before `cycle`, from which the records in
  // between lead to it sooner than the whole graph does; nothing if none is.
  [[nodiscard]] const KeptState* kept_shortly_before(std::uint64_t cycle) const;
  // Forgets what is kept by cycle number once the history renumbered its cycles.
  void forget_if_renumbered();

  mutable std::mutex mutex_;
  History& history_;
  // The last whole answer of graph_json, with and without the topics' endpoints, valid while its
  // cycle has not grown.
  struct Cached {
    std::uint64_t cycle = UINT64_MAX;
    std::uint64_t records = 0;
    std::string answer;
  };
  std::array<Cached, 2> cached_;
  // The graphs of the last few cycles asked for, and of the cycles before
  // them: a page stepping through cycles, or following a live stream, finds
  // both the graph it shows and the one before the next cycle here.
  struct KeptState {
    std::uint64_t cycle = UINT64_MAX;
    std::uint64_t records = 0;  // in that cycle when kept: the last cycle of a live stream grows
    std::uint64_t used = 0;     // uses_ when last kept or found
    GraphState state;
  };
  std::array<KeptState, 4> kept_;
  std::uint64_t uses_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace vellumor
