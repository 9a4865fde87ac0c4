#pragma once
// What the page asks of a stream: its progress, and the graph at one cycle
// with that cycle's changes marked.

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
  [[nodiscard]] std::string graph_json(std::uint64_t cycle) const;
  // The last cycle at or before `ms`, as {"cycle":i}; the first one when none is.
  [[nodiscard]] std::string cycle_at_json(std::uint64_t ms) const;

 private:
  mutable std::mutex mutex_;
  Recording recording_;
  bool live_;
  bool ended_ = false;
  // The last answer of graph_json, valid while its cycle has not grown.
  mutable std::uint64_t cached_cycle_ = UINT64_MAX;
  mutable std::uint64_t cached_records_ = 0;
  mutable std::string cached_;
};

}  // namespace vellumor
