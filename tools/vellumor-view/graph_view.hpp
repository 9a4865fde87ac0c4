#pragma once
// What the page asks of a stream: its progress, and the graph at one cycle
// with that cycle's changes marked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "replay/recording.hpp"

namespace vellumor {

class GraphView {
 public:
  explicit GraphView(bool live) : live_(live) {}

  // For the reader of the stream.
  void reserve(std::size_t bytes);
  void append(std::string_view bytes);
  void finish();

  // {"live":..,"ended":..,"cycles":N,"records":N,"first_ts":..,"last_ts":..,"error":..,"warning":..}
  [[nodiscard]] std::string status_json() const;
  // {"cycle":i,"ts":T,"graph":{document},"changes":{"added":[ids],"changed":[ids],"removed":[ids]}}
  // for cycle i (the last one when i is past the end); {"cycle":-1} while there is none.
  // With `since` below the cycle count (a cycle the reader already has), "graph" gives way to
  // "since":j,"delta":{"nodes":[...],"topics":[...],"services":[...],"removed":[ids]}: the
  // entries that differ from cycle j's graph, spelled as in the document, and the ids it held
  // that cycle i has not.
  [[nodiscard]] std::string graph_json(std::uint64_t cycle, std::uint64_t since = UINT64_MAX) const;
  // The last cycle at or before `ms`, as {"cycle":i}; the first one when none is.
  [[nodiscard]] std::string cycle_at_json(std::uint64_t ms) const;

 private:
  // The graph after `cycle`, from the few kept, else from the recording's index.
  [[nodiscard]] const GraphState& state_after(std::uint64_t cycle) const;
  // Keeps `state` as the graph after `cycle`, in place of the one kept longest.
  const GraphState& keep(std::uint64_t cycle, GraphState&& state) const;

  mutable std::mutex mutex_;
  Recording recording_;
  bool live_;
  bool ended_ = false;
  // The last answer of graph_json, valid while its cycle has not grown.
  mutable std::uint64_t cached_cycle_ = UINT64_MAX;
  mutable std::uint64_t cached_records_ = 0;
  mutable std::string cached_;
  // The graphs of the last few cycles asked for, and of the cycles before
  // them: a page stepping through cycles, or following a live stream, finds
  // both the graph it shows and the one before the next cycle here.
  struct KeptState {
    std::uint64_t cycle = UINT64_MAX;
    std::uint64_t records = 0;  // in that cycle when kept: the last cycle of a live stream grows
    GraphState state;
  };
  mutable std::array<KeptState, 4> kept_;
  mutable std::size_t next_kept_ = 0;
};

}  // namespace vellumor
