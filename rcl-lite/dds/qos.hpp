#pragma once
// QoS between DDS and rmw's terms: what discovery reports of an endpoint, and the DDS QoS
// for an endpoint requested in rmw's terms.

#include <dds/dds.h>

#include <memory>

#include "graph_cache.hpp"

namespace vellumor::dds {

// rmw's reading of a DDS duration: nanoseconds split, DDS_INFINITY giving {9223372036, 854775807}.
RmwTime rmw_time_from_dds(dds_duration_t duration);
// Unspecified ({0, 0}) and anything at or beyond the infinite value mean DDS_INFINITY.
dds_duration_t dds_duration_from_rmw(const RmwTime& time);

// The QoS of a discovered endpoint as rmw reports it (a reader's lifespan reads infinite).
EndpointQos endpoint_qos_from_dds(const dds_qos_t* qos, EndpointKind kind);

struct QosDeleter {
  void operator()(dds_qos_t* qos) const { dds_delete_qos(qos); }
};
using QosPtr = std::unique_ptr<dds_qos_t, QosDeleter>;

// The DDS QoS of an endpoint requested as `qos`, with `user_data` attached. System-default
// policies take rmw's defaults (keep last, reliable, volatile, automatic).
QosPtr dds_qos_from_rmw(const EndpointQos& qos, std::string_view user_data);

}  // namespace vellumor::dds
