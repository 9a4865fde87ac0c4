#pragma once
// DDS's requested-versus-offered rule: whether a publisher's QoS can serve a
// subscription's. A pair matches only if, for every policy, what the writer
// offers is at least what the reader requests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/model.hpp"

namespace vellumor {

enum class QosPolicy : std::uint8_t { Reliability, Durability, Deadline, Liveliness, Lease };
inline constexpr std::size_t kQosPolicyCount = 5;
inline constexpr std::array<std::string_view, kQosPolicyCount> kQosPolicySpellings = {
    "reliability", "durability", "deadline", "liveliness", "lease"};
constexpr std::string_view spelling(QosPolicy policy) {
  return kQosPolicySpellings[static_cast<std::size_t>(policy)];
}

enum class QosMatch : std::uint8_t { Compatible, CannotTell, Incompatible };

struct QosVerdict {
  QosMatch match = QosMatch::Compatible;
  // The policies that refuse the pair (Incompatible), or that could refuse it
  // but are unknown or system default on one side (CannotTell).
  std::array<bool, kQosPolicyCount> policies{};
  bool operator==(const QosVerdict&) const = default;
};

// A deadline or lease in nanoseconds; "unspecified" (zero) and anything from
// DDS's infinity up are infinite.
inline constexpr std::uint64_t kInfiniteNanos = ~std::uint64_t{0};
std::uint64_t duration_nanos(const Duration& duration);

QosVerdict qos_verdict(const QosProfile& offered, const QosProfile& requested);
// Whether two profiles hold the same values of every policy qos_verdict
// reads: any profile then gets the same verdict against either.
bool same_verdict_terms(const QosProfile& a, const QosProfile& b);

// How a person reads one policy's value: "best effort", "transient local",
// "0.1 s", "infinite", "manual by topic", "system default".
std::string policy_value_text(QosPolicy policy, const QosProfile& qos);

}  // namespace vellumor
