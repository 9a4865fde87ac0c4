#pragma once
// A record's kind as the database keeps it (vellumor.record_row.kind,
// vellumor.keyframe_entry.kind): the position of its event in GraphEvent, 0
// ping to 6 service_removed. A keyframe entry is named by the kind of the
// record that adds it. The schema's SQL names the same codes in
// vellumor.record_kind, which the store's tests hold to these.

#include <cstdint>
#include <utility>
#include <variant>

#include "diff/event.hpp"

namespace vellumor {

template <class Event, std::size_t I = 0>
constexpr std::int16_t stored_kind_of() {
  if constexpr (std::is_same_v<Event, std::variant_alternative_t<I, GraphEvent>>) {
    return static_cast<std::int16_t>(I);
  } else {
    return stored_kind_of<Event, I + 1>();
  }
}

inline constexpr std::int16_t kStoredNode = stored_kind_of<NodeAdded>();
inline constexpr std::int16_t kStoredTopic = stored_kind_of<TopicAdded>();
inline constexpr std::int16_t kStoredService = stored_kind_of<ServiceAdded>();

inline std::int16_t stored_kind(const GraphEvent& event) { return static_cast<std::int16_t>(event.index()); }

}  // namespace vellumor
