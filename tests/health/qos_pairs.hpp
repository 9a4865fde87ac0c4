/*
 * Holds a compile-time table of QoS pairs, each with a name, the two sides as text and the
 * expected match. Policies are mostly varied one at a time, with the equal, stricter and looser
 * cases side by side, and a few entries combine several. A reader turns both texts into profiles,
 * asks for the verdict and compares it with the entry.
 */
#pragma once
// Publisher x subscription QoS pairs with the verdict DDS gives them, each
// side in graph-peer's QoS syntax (tools/graph-peer/README.md): the rule's
// unit test reads them, and the DDS test plays them through graph-peer and
// compares with what Cyclone DDS matches.

#include <array>

#include "health/qos_rule.hpp"

namespace vellumor::qos_pairs {

// Plain pointers to literals keep the type usable in a constexpr array.
struct Pair {
  // Becomes part of a GoogleTest test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // What is offered. Settings are separated by commas, and one left out keeps its default.
  const char* publisher;
  // What is requested; swapping it with the publisher can change the verdict.
  const char* subscription;
  QosMatch expected;
};

// A publisher must offer at least what is requested. A deadline of 0.3 s offered for 0.2 s fails,
// 0.1 s passes, and 0.100000001 s for 0.1 s fails by one nanosecond, so periods must be compared
// exactly. Liveliness rises from automatic through manual by node to manual by topic. The size
// must follow the entries: one too many does not compile, and one too few leaves a Pair of null
// pointers at the end.
inline constexpr std::array<Pair, 31> kPairs = {{
    {"defaults", "", "", QosMatch::Compatible},
    {"reliable_to_best_effort", "reliable", "best_effort", QosMatch::Compatible},
    {"best_effort_to_reliable", "best_effort", "reliable", QosMatch::Incompatible},
    {"best_effort_both", "best_effort", "best_effort", QosMatch::Compatible},
    {"transient_local_to_volatile", "transient_local", "volatile", QosMatch::Compatible},
    {"volatile_to_transient_local", "volatile", "transient_local", QosMatch::Incompatible},
    {"transient_local_both", "transient_local", "transient_local", QosMatch::Compatible},
    {"deadline_shorter_than_requested", "deadline=0.1", "deadline=0.2", QosMatch::Compatible},
    {"deadline_equal", "deadline=0.2", "deadline=0.2", QosMatch::Compatible},
    {"deadline_longer_than_requested", "deadline=0.3", "deadline=0.2", QosMatch::Incompatible},
    {"deadline_infinite_to_finite", "deadline=inf", "deadline=1", QosMatch::Incompatible},
    {"deadline_unspecified_to_finite", "", "deadline=1", QosMatch::Incompatible},
    {"deadline_finite_to_infinite", "deadline=1", "deadline=inf", QosMatch::Compatible},
    {"deadline_nanoseconds_longer", "deadline=0.100000001", "deadline=0.1", QosMatch::Incompatible},
    {"automatic_to_manual_by_topic", "automatic", "manual_by_topic", QosMatch::Incompatible},
    {"automatic_to_manual_by_node", "automatic", "manual_by_node", QosMatch::Incompatible},
    {"manual_by_node_to_manual_by_topic", "manual_by_node", "manual_by_topic", QosMatch::Incompatible},
    {"manual_by_topic_to_automatic", "manual_by_topic", "automatic", QosMatch::Compatible},
    {"manual_by_node_to_automatic", "manual_by_node", "automatic", QosMatch::Compatible},
    {"manual_by_topic_both", "manual_by_topic", "manual_by_topic", QosMatch::Compatible},
    {"lease_shorter_than_requested", "lease=1", "lease=2", QosMatch::Compatible},
    {"lease_longer_than_requested", "lease=3", "lease=2", QosMatch::Incompatible},
    {"lease_infinite_to_finite", "lease=inf", "lease=2", QosMatch::Incompatible},
    {"lease_finite_to_infinite", "lease=2", "lease=inf", QosMatch::Compatible},
    {"lease_equal", "lease=2", "lease=2", QosMatch::Compatible},
    {"lease_unspecified_to_finite", "", "lease=2", QosMatch::Incompatible},
    {"lease_nanoseconds_longer", "lease=2.000000001", "lease=2", QosMatch::Incompatible},
    {"stronger_kind_with_shorter_lease", "manual_by_topic,lease=1", "automatic,lease=2",
     QosMatch::Compatible},
    {"every_policy_refused", "best_effort,volatile,deadline=2,automatic,lease=5",
     "reliable,transient_local,deadline=1,manual_by_topic,lease=4", QosMatch::Incompatible},
    {"history_and_depth_never_matter", "keep_all", "keep_last=1", QosMatch::Compatible},
    {"lifespan_never_matters", "lifespan=0.5", "", QosMatch::Compatible},
}};

}  // namespace vellumor::qos_pairs
