/*
 * Compares an offered QoS profile with a requested one over five policies, and words single policy
 * values for people. Enumerated policies become ranks and periods become nanoseconds; each
 * comparison yields a QosMatch, and qos_verdict keeps the worst of them and marks the policies
 * that gave it. This leans on the declared order of both QosMatch and QosPolicy. Unknown values
 * travel as empty ranks, so they lead to CannotTell only where they could matter.
 */
#include "health/qos_rule.hpp"

#include <algorithm>
#include <optional>

namespace vellumor {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// DDS's infinity as rmw reports it: {9223372036, 854775807}.
constexpr std::uint64_t kDdsInfinity = 9'223'372'036'854'775'807ULL;

// A policy's strength in the order DDS compares them; nothing when the graph
// does not tell (system default, best available, unknown).
std::optional<int> rank(QosReliability value) {
  switch (value) {
    case QosReliability::BestEffort: return 0;
    case QosReliability::Reliable: return 1;
    default: return std::nullopt;
  }
}
std::optional<int> rank(QosDurability value) {
  switch (value) {
    case QosDurability::Volatile: return 0;
    case QosDurability::TransientLocal: return 1;
    default: return std::nullopt;
  }
}
std::optional<int> rank(QosLiveliness value) {
  switch (value) {
    case QosLiveliness::Automatic: return 0;
    case QosLiveliness::ManualByNode: return 1;
    case QosLiveliness::ManualByTopic: return 2;
    default: return std::nullopt;
  }
}

// Offered must be at least requested. With one side unknown, the pair can
// fail only if the known side leaves room: a reliable offer or a best-effort
// request can never be refused.
QosMatch compare(std::optional<int> offered, std::optional<int> requested, int strongest) {
  // Volatile (0) offered to a transient local request (1) is Incompatible; the other way round is
  // Compatible.
  if (offered && requested) return *offered < *requested ? QosMatch::Incompatible : QosMatch::Compatible;
  if (!offered && !requested) return QosMatch::CannotTell;
  if (!offered) return *requested > 0 ? QosMatch::CannotTell : QosMatch::Compatible;
  // Offered manual by node (1) is below the strongest liveliness (2), so an unknown request might
  // still ask for more.
  return *offered < strongest ? QosMatch::CannotTell : QosMatch::Compatible;
}

// A period the writer promises must be at most the one the reader needs.
QosMatch compare_periods(const Duration& offered, const Duration& requested) {
  // An unspecified offer counts as infinite and so fails every finite request, while an
  // unspecified request accepts any offer. Periods never give CannotTell.
  return duration_nanos(offered) > duration_nanos(requested) ? QosMatch::Incompatible : QosMatch::Compatible;
}

std::string_view enum_text(QosPolicy policy, const QosProfile& qos) {
  switch (policy) {
    case QosPolicy::Reliability:
      switch (qos.reliability) {
        case QosReliability::BestEffort: return "best effort";
        case QosReliability::Reliable: return "reliable";
        case QosReliability::SystemDefault: return "system default";
        case QosReliability::BestAvailable: return "best available";
        default: return "unknown";
      }
    case QosPolicy::Durability:
      switch (qos.durability) {
        case QosDurability::TransientLocal: return "transient local";
        case QosDurability::Volatile: return "volatile";
        case QosDurability::SystemDefault: return "system default";
        case QosDurability::BestAvailable: return "best available";
        default: return "unknown";
      }
    // Deadline and Lease would land here too and read as liveliness; policy_value_text handles
    // them before calling.
    default:
      switch (qos.liveliness) {
        case QosLiveliness::Automatic: return "automatic";
        case QosLiveliness::ManualByNode: return "manual by node";
        case QosLiveliness::ManualByTopic: return "manual by topic";
        case QosLiveliness::SystemDefault: return "system default";
        case QosLiveliness::BestAvailable: return "best available";
        default: return "unknown";
      }
  }
}

std::string period_text(const Duration& duration) {
  const std::uint64_t nanos = duration_nanos(duration);
  if (nanos == kInfiniteNanos) return "infinite";
  std::string text = std::to_string(nanos / kNanosPerSecond);
  if (std::uint64_t fraction = nanos % kNanosPerSecond; fraction != 0) {
    // Adding a whole second keeps the fraction's leading zeros: 50,000,000 becomes "1050000000",
    // then "050000000" without its first digit, and "05" once trimmed, giving "0.05 s".
    std::string digits = std::to_string(fraction + kNanosPerSecond).substr(1);
    // The fraction is not zero, so a digit other than '0' is always found.
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.' + digits;
  }
  return text + " s";
}

}  // namespace

std::uint64_t duration_nanos(const Duration& duration) {
  if (duration.secs == 0 && duration.nanos == 0) return kInfiniteNanos;
  // The limit is 9,223,372,036 seconds; returning above it keeps the multiplication below from
  // overflowing 64 bits.
  if (duration.secs > kDdsInfinity / kNanosPerSecond) return kInfiniteNanos;
  const std::uint64_t nanos = duration.secs * kNanosPerSecond + duration.nanos;
  // DDS's infinity passes the check on seconds and sums to exactly kDdsInfinity, hence >= and not
  // >.
  return nanos >= kDdsInfinity ? kInfiniteNanos : nanos;
}

QosVerdict qos_verdict(const QosProfile& offered, const QosProfile& requested) {
  // Entries must stand in QosPolicy's order, since the index becomes the policy in the verdict.
  // The last argument of compare is the highest rank that policy has.
  const std::array<QosMatch, kQosPolicyCount> matches = {
      compare(rank(offered.reliability), rank(requested.reliability), 1),
      compare(rank(offered.durability), rank(requested.durability), 1),
      compare_periods(offered.deadline, requested.deadline),
      compare(rank(offered.liveliness), rank(requested.liveliness), 2),
      compare_periods(offered.liveliness_lease_duration, requested.liveliness_lease_duration),
  };
  QosVerdict verdict;
  // The largest value is the worst only because QosMatch is declared from Compatible up to
  // Incompatible.
  for (QosMatch match : matches) verdict.match = std::max(verdict.match, match);
  // A pair that fails for certain names only what fails; one that may fail
  // names what cannot be told.
  for (std::size_t i = 0; i < kQosPolicyCount; ++i) verdict.policies[i] = matches[i] == verdict.match;
  // When all five are compatible, the loop above has marked every one of them, so the marks are
  // cleared.
  if (verdict.match == QosMatch::Compatible) verdict.policies = {};
  return verdict;
}

// Compares the values themselves, not their ranks: system default and best available both have no
// rank, yet count as different here. A policy added to qos_verdict must be added here too, or
// profiles with different verdicts would pass as the same.
bool same_verdict_terms(const QosProfile& a, const QosProfile& b) {
  return a.reliability == b.reliability && a.durability == b.durability && a.deadline == b.deadline &&
         a.liveliness == b.liveliness && a.liveliness_lease_duration == b.liveliness_lease_duration;
}

std::string policy_value_text(QosPolicy policy, const QosProfile& qos) {
  switch (policy) {
    case QosPolicy::Deadline: return period_text(qos.deadline);
    case QosPolicy::Lease: return period_text(qos.liveliness_lease_duration);
    default: return std::string(enum_text(policy, qos));
  }
}

}  // namespace vellumor
