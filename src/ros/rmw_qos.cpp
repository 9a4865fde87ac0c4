#include "ros/rmw_qos.hpp"

#include <limits>

namespace vellumor {

QosHistory qos_history_from_rmw(std::int64_t value) {
  switch (value) {
    case 0: return QosHistory::SystemDefault;
    case 1: return QosHistory::KeepLast;
    case 2: return QosHistory::KeepAll;
    default: return QosHistory::Unknown;
  }
}

QosReliability qos_reliability_from_rmw(std::int64_t value) {
  switch (value) {
    case 0: return QosReliability::SystemDefault;
    case 1: return QosReliability::Reliable;
    case 2: return QosReliability::BestEffort;
    case 4: return QosReliability::BestAvailable;
    default: return QosReliability::Unknown;
  }
}

QosDurability qos_durability_from_rmw(std::int64_t value) {
  switch (value) {
    case 0: return QosDurability::SystemDefault;
    case 1: return QosDurability::TransientLocal;
    case 2: return QosDurability::Volatile;
    case 4: return QosDurability::BestAvailable;
    default: return QosDurability::Unknown;
  }
}

QosLiveliness qos_liveliness_from_rmw(std::int64_t value) {
  switch (value) {
    case 0: return QosLiveliness::SystemDefault;
    case 1: return QosLiveliness::Automatic;
    case 2: return QosLiveliness::ManualByNode;
    case 3: return QosLiveliness::ManualByTopic;
    case 5: return QosLiveliness::BestAvailable;
    default: return QosLiveliness::Unknown;
  }
}

Duration duration_from_rmw(std::uint64_t sec, std::uint64_t nsec) {
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::uint64_t kMaxSecs = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t carried = nsec / kNanosPerSecond;
  if (carried > kMaxSecs - sec) return Duration{kMaxSecs, static_cast<std::uint32_t>(kNanosPerSecond - 1)};
  return Duration{sec + carried, static_cast<std::uint32_t>(nsec % kNanosPerSecond)};
}

}  // namespace vellumor
