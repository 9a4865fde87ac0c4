#pragma once
// A stream read into memory, from a file or live from standard input.

#include <string_view>

#include "history.hpp"
#include "replay/recording.hpp"

namespace vellumor {

class RecordingHistory final : public History {
 public:
  explicit RecordingHistory(bool live) : live_(live) {}

  // For the reader of the stream (under the view's lock).
  void reserve(std::size_t bytes) { recording_.reserve(bytes); }
  void append(std::string_view bytes) { recording_.append(bytes); }
  void finish();

  [[nodiscard]] std::size_t cycle_count() const override { return recording_.cycles().size(); }
  [[nodiscard]] HistoryCycle cycle(std::size_t index) const override;
  [[nodiscard]] std::uint64_t record_count() const override { return recording_.record_count(); }
  [[nodiscard]] std::optional<std::size_t> last_cycle_at_or_before(std::uint64_t ms) const override {
    return recording_.last_cycle_at_or_before(ms);
  }
  Result<GraphState, std::string> state_after(std::size_t cycle) override {
    return recording_.state_at(cycle);
  }
  Status<std::string> for_each_record(std::size_t first, std::size_t end,
                                      const std::function<void(EventRecord&&)>& visit) override;
  // "live", "ended", and the stream's "error" and "warning" ({record, offset, message} or null).
  void status_members(std::string& out) const override;

 private:
  Recording recording_;
  bool live_;
  bool ended_ = false;
};

}  // namespace vellumor
