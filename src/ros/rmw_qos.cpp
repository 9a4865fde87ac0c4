/*
 * Translates the numeric QoS policies and times of the middleware into the model's types. Each
 * policy has its own switch, since the same number means different things in different policies,
 * and duration_from_rmw normalises a pair of seconds and nanoseconds. The functions hold no state
 * and report no errors: input they cannot represent ends as Unknown or as the largest Duration.
 */
#include "ros/rmw_qos.hpp"

#include <limits>

namespace vellumor {

using namespace rmw_number;

QosHistory qos_history_from_rmw(std::int64_t value) {
  switch (value) {
    case kSystemDefault: return QosHistory::SystemDefault;
    case kHistoryKeepLast: return QosHistory::KeepLast;
    case kHistoryKeepAll: return QosHistory::KeepAll;
    default: return QosHistory::Unknown;
  }
}

QosReliability qos_reliability_from_rmw(std::int64_t value) {
  switch (value) {
    case kSystemDefault: return QosReliability::SystemDefault;
    case kReliabilityReliable: return QosReliability::Reliable;
    case kReliabilityBestEffort: return QosReliability::BestEffort;
    case kReliabilityBestAvailable: return QosReliability::BestAvailable;
    // 3 has no case above, so it ends here too.
    default: return QosReliability::Unknown;
  }
}

QosDurability qos_durability_from_rmw(std::int64_t value) {
  switch (value) {
    case kSystemDefault: return QosDurability::SystemDefault;
    case kDurabilityTransientLocal: return QosDurability::TransientLocal;
    case kDurabilityVolatile: return QosDurability::Volatile;
    case kDurabilityBestAvailable: return QosDurability::BestAvailable;
    default: return QosDurability::Unknown;
  }
}

QosLiveliness qos_liveliness_from_rmw(std::int64_t value) {
  switch (value) {
    case kSystemDefault: return QosLiveliness::SystemDefault;
    case kLivelinessAutomatic: return QosLiveliness::Automatic;
    case kLivelinessManualByNode: return QosLiveliness::ManualByNode;
    case kLivelinessManualByTopic: return QosLiveliness::ManualByTopic;
    case kLivelinessBestAvailable: return QosLiveliness::BestAvailable;
    default: return QosLiveliness::Unknown;
  }
}

Duration duration_from_rmw(std::uint64_t sec, std::uint64_t nsec) {
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::uint64_t kMaxSecs = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t carried = nsec / kNanosPerSecond;
  // Comparing with the room left above `sec` avoids a sum that could wrap. With `sec` at its
  // maximum and `nsec` at 1'000'000'000, `carried` is 1 and the room 0, so the result saturates.
  if (carried > kMaxSecs - sec) return Duration{kMaxSecs, static_cast<std::uint32_t>(kNanosPerSecond - 1)};
  // For example, 2 s and 2'500'000'000 ns carry 2 and give 4 s and 500'000'000 ns.
  return Duration{sec + carried, static_cast<std::uint32_t>(nsec % kNanosPerSecond)};
}

}  // namespace vellumor
