#pragma once
// QoS policies and times from the numbers the middleware reports.
//
// Policies are mapped by their numeric rmw values, not by constant names,
// because older ROS 2 releases lack the "best available" constants. A value
// outside the rmw enums maps to the policy's Unknown member.

#include <cstdint>

#include "model/model.hpp"

namespace vellumor {

QosHistory qos_history_from_rmw(std::int64_t value);
QosReliability qos_reliability_from_rmw(std::int64_t value);
QosDurability qos_durability_from_rmw(std::int64_t value);
QosLiveliness qos_liveliness_from_rmw(std::int64_t value);

// An rmw time. Whole seconds held in `nsec` are carried into the seconds, so
// `nanos` stays below one billion without losing the time; a time beyond the
// largest Duration becomes the largest Duration.
Duration duration_from_rmw(std::uint64_t sec, std::uint64_t nsec);

}  // namespace vellumor
