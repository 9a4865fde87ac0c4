/*
 * Translates QoS in both directions between Cyclone DDS and rmw's numbers. endpoint_qos_from_dds
 * starts from defaults and overwrites them with each policy that the discovered QoS carries, while
 * dds_qos_from_rmw builds a complete DDS QoS for a new endpoint. Both go through the two duration
 * helpers. The directions are not exact inverses: several rmw values collapse into one DDS value,
 * and a zero duration comes back as infinite.
 */
#include "qos.hpp"

#include <limits>

namespace vellumor::dds {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// rmw's policy numbers.
constexpr int kHistoryKeepLast = 1, kHistoryKeepAll = 2;
constexpr int kReliabilityReliable = 1, kReliabilityBestEffort = 2;
constexpr int kDurabilityTransientLocal = 1, kDurabilityVolatile = 2, kDurabilityUnknown = 3;
constexpr int kLivelinessAutomatic = 1, kLivelinessManualByNode = 2, kLivelinessManualByTopic = 3;

}  // namespace

RmwTime rmw_time_from_dds(dds_duration_t duration) {
  // A negative duration reads as {0, 0}; without this the unsigned cast would turn it into a huge
  // value. As a normal case, 1,500,000,000 ns gives {1, 500000000}.
  if (duration < 0) return RmwTime{};
  const auto ns = static_cast<std::uint64_t>(duration);
  return RmwTime{ns / kNanosPerSecond, ns % kNanosPerSecond};
}

dds_duration_t dds_duration_from_rmw(const RmwTime& time) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<dds_duration_t>::max());
  if (time.sec == 0 && time.nsec == 0) return DDS_INFINITY;
  // Ruling out large seconds first keeps the multiplication below from overflowing; the largest
  // value let through is 9223372036.
  if (time.sec > kMax / kNanosPerSecond) return DDS_INFINITY;
  const std::uint64_t whole = time.sec * kNanosPerSecond;
  // Compared by subtraction so that the sum cannot wrap. nsec may exceed one second: {1,
  // 1500000000} gives 2,500,000,000 ns. kRmwBestAvailable stays finite, one nanosecond short of
  // DDS_INFINITY.
  if (time.nsec >= kMax - whole) return DDS_INFINITY;
  return static_cast<dds_duration_t>(whole + time.nsec);
}

EndpointQos endpoint_qos_from_dds(const dds_qos_t* qos, EndpointKind kind) {
  EndpointQos out;
  out.deadline = out.lifespan = out.liveliness_lease_duration = rmw_time_from_dds(DDS_INFINITY);
  // The dds_qget calls return false for a policy that is not set, so these starting values stand
  // in for it. DDS defaults differ by kind: writers are reliable, readers best effort.
  out.reliability = kind == EndpointKind::Writer ? kReliabilityReliable : kReliabilityBestEffort;
  dds_history_kind_t history = DDS_HISTORY_KEEP_LAST;
  int32_t depth = 1;
  if (dds_qget_history(qos, &history, &depth)) {
    // A remote keep-all shows depth -1; rmw reports 0 for it.
    out.history = history == DDS_HISTORY_KEEP_ALL ? kHistoryKeepAll : kHistoryKeepLast;
    out.depth = history == DDS_HISTORY_KEEP_ALL || depth < 0 ? 0 : static_cast<std::uint64_t>(depth);
  }
  dds_reliability_kind_t reliability{};
  dds_duration_t blocking = 0;
  if (dds_qget_reliability(qos, &reliability, &blocking)) {
    out.reliability = reliability == DDS_RELIABILITY_RELIABLE ? kReliabilityReliable : kReliabilityBestEffort;
  }
  dds_durability_kind_t durability{};
  if (dds_qget_durability(qos, &durability)) {
    switch (durability) {
      case DDS_DURABILITY_VOLATILE: out.durability = kDurabilityVolatile; break;
      case DDS_DURABILITY_TRANSIENT_LOCAL: out.durability = kDurabilityTransientLocal; break;
      default: out.durability = kDurabilityUnknown; break;  // transient, persistent: no ROS 2 value
    }
  }
  dds_duration_t duration = 0;
  if (dds_qget_deadline(qos, &duration)) out.deadline = rmw_time_from_dds(duration);
  // For a reader the lifespan is not even read and keeps the infinite value set above.
  if (kind == EndpointKind::Writer && dds_qget_lifespan(qos, &duration))
    out.lifespan = rmw_time_from_dds(duration);
  dds_liveliness_kind_t liveliness{};
  if (dds_qget_liveliness(qos, &liveliness, &duration)) {
    switch (liveliness) {
      case DDS_LIVELINESS_AUTOMATIC: out.liveliness = kLivelinessAutomatic; break;
      case DDS_LIVELINESS_MANUAL_BY_PARTICIPANT: out.liveliness = kLivelinessManualByNode; break;
      case DDS_LIVELINESS_MANUAL_BY_TOPIC: out.liveliness = kLivelinessManualByTopic; break;
    }
    out.liveliness_lease_duration = rmw_time_from_dds(duration);
  }
  return out;
}

QosPtr dds_qos_from_rmw(const EndpointQos& qos, std::string_view user_data) {
  QosPtr out(dds_create_qos());
  if (qos.history == kHistoryKeepAll) {
    dds_qset_history(out.get(), DDS_HISTORY_KEEP_ALL, DDS_LENGTH_UNLIMITED);
  } else {
    const auto depth =
        qos.depth == 0 ? 1 : std::min<std::uint64_t>(qos.depth, std::numeric_limits<int32_t>::max());
    dds_qset_history(out.get(), DDS_HISTORY_KEEP_LAST, static_cast<int32_t>(depth));
  }
  dds_qset_reliability(
      out.get(),
      qos.reliability == kReliabilityBestEffort ? DDS_RELIABILITY_BEST_EFFORT : DDS_RELIABILITY_RELIABLE,
      DDS_SECS(1));
  dds_qset_durability(out.get(), qos.durability == kDurabilityTransientLocal ? DDS_DURABILITY_TRANSIENT_LOCAL
                                                                             : DDS_DURABILITY_VOLATILE);
  dds_qset_deadline(out.get(), dds_duration_from_rmw(qos.deadline));
  // The endpoint kind is not known here, so the lifespan is set for readers as well.
  dds_qset_lifespan(out.get(), dds_duration_from_rmw(qos.lifespan));
  const dds_liveliness_kind_t liveliness =
      qos.liveliness == kLivelinessManualByNode    ? DDS_LIVELINESS_MANUAL_BY_PARTICIPANT
      : qos.liveliness == kLivelinessManualByTopic ? DDS_LIVELINESS_MANUAL_BY_TOPIC
                                                   : DDS_LIVELINESS_AUTOMATIC;
  dds_qset_liveliness(out.get(), liveliness, dds_duration_from_rmw(qos.liveliness_lease_duration));
  // DDS copies the bytes, so the view need not outlive this call.
  dds_qset_userdata(out.get(), user_data.data(), user_data.size());
  return out;
}

}  // namespace vellumor::dds
