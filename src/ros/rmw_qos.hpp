#pragma once
// QoS policies and times from the numbers the middleware reports.
//
// Policies are mapped by their numeric rmw values, not by constant names,
// because older ROS 2 releases lack the "best available" constants. A value
// outside the rmw enums maps to the policy's Unknown member. The numbers are
// checked against the rmw headers in declarations_check.cpp.

#include <cstdint>

#include "model/model.hpp"

namespace vellumor {

namespace rmw_number {
inline constexpr std::int64_t kSystemDefault = 0;  // every policy
inline constexpr std::int64_t kHistoryKeepLast = 1;
inline constexpr std::int64_t kHistoryKeepAll = 2;
inline constexpr std::int64_t kReliabilityReliable = 1;
inline constexpr std::int64_t kReliabilityBestEffort = 2;
inline constexpr std::int64_t kReliabilityBestAvailable = 4;
inline constexpr std::int64_t kDurabilityTransientLocal = 1;
inline constexpr std::int64_t kDurabilityVolatile = 2;
inline constexpr std::int64_t kDurabilityBestAvailable = 4;
inline constexpr std::int64_t kLivelinessAutomatic = 1;
inline constexpr std::int64_t kLivelinessManualByNode = 2;
inline constexpr std::int64_t kLivelinessManualByTopic = 3;
inline constexpr std::int64_t kLivelinessBestAvailable = 5;
}  // namespace rmw_number

QosHistory qos_history_from_rmw(std::int64_t value);
QosReliability qos_reliability_from_rmw(std::int64_t value);
QosDurability qos_durability_from_rmw(std::int64_t value);
QosLiveliness qos_liveliness_from_rmw(std::int64_t value);

// An rmw time. Whole seconds held in `nsec` are carried into the seconds, so
// `nanos` stays below one billion without losing the time; a time beyond the
// largest Duration becomes the largest Duration.
Duration duration_from_rmw(std::uint64_t sec, std::uint64_t nsec);

}  // namespace vellumor
