/*
 * Runs one Cyclone DDS participant: it publishes a node list, makes readers and writers on
 * request, and turns discovery traffic into GraphCache updates. create calls init, which joins the
 * domain, then builds the participant, the discovery topic, its writer and, with watch_graph, four
 * readers; if a step fails, the object is dropped and the destructor undoes what exists. children_
 * mirrors the references held on the participant, so code that makes or deletes a child must
 * adjust it. drain empties the readers into the cache and uses two handle maps to turn departures
 * back into Gids.
 */
#include "participant.hpp"

#include <dds/ddsi/ddsi_serdata.h>

#include <array>
#include <atomic>
#include <cstring>

#include "domain.hpp"
#include "qos.hpp"
#include "raw_sertype.hpp"
#include "ros_names.hpp"
#include "user_data.hpp"

namespace vellumor::dds {

namespace {

constexpr const char* kDiscoveryTopic = "ros_discovery_info";
constexpr const char* kDiscoveryType = "rmw_dds_common::msg::dds_::ParticipantEntitiesInfo_";
constexpr std::uint32_t kBatch = 64;

// Process-wide, so it affects every Participant at once. Relaxed order is enough because no other
// data is published through the flag.
std::atomic<bool> g_fail_publishing{false};

Gid gid_from_guid(const dds_guid_t& guid) {
  Gid gid;
  // The length is the Gid's own size, so a Gid must not outgrow the 16 bytes of a dds_guid_t.
  std::memcpy(gid.bytes.data(), guid.v, gid.bytes.size());
  return gid;
}

std::string dds_error(const char* what, dds_return_t rc) {
  return std::string(what) + ": " + dds_strretcode(rc);
}

bool is_ros_topic(const char* dds_topic) {
  return dds_topic != nullptr && demangle_topic(dds_topic).has_value();
}

// dds_qget_userdata hands out an allocated copy, which is moved into a string and must be released
// with dds_free. A null QoS and absent user data both give an empty string.
std::string user_data_of(const dds_qos_t* qos) {
  void* value = nullptr;
  std::size_t size = 0;
  if (qos == nullptr || !dds_qget_userdata(qos, &value, &size) || value == nullptr) return {};
  std::string out(static_cast<const char*>(value), size);
  dds_free(value);
  return out;
}

// Takes everything a reader holds, in batches, lending the samples to `handle`.
template <class Sample, class Handle>
void take_all(dds_entity_t reader, Handle&& handle) {
  std::array<void*, kBatch> samples{};
  std::array<dds_sample_info_t, kBatch> infos{};
  for (;;) {
    // A null first pointer asks Cyclone to lend its own sample memory, so the array is cleared
    // before each take.
    samples.fill(nullptr);
    const dds_return_t n = dds_take(reader, samples.data(), infos.data(), kBatch, kBatch);
    // Zero means nothing is left and a negative value is an error; either way there is no loan to
    // return.
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n);
    // The samples are valid only until the loan is returned below, so `handle` must copy what it
    // keeps. It also gets samples without valid data and has to check the info itself.
    for (std::size_t i = 0; i < count; ++i) handle(*static_cast<const Sample*>(samples[i]), infos[i]);
    dds_return_loan(reader, samples.data(), n);
    // A short batch means the reader is empty, which spares a further take: 130 samples come as
    // 64, 64 and 2, while 128 need a third take that returns 0.
    if (static_cast<std::uint32_t>(n) < kBatch) return;
  }
}

}  // namespace

Gid gid_of(dds_entity_t entity) {
  dds_guid_t guid{};
  dds_get_guid(entity, &guid);
  return gid_from_guid(guid);
}

namespace {

// The invalid id maps to an empty name, which keeps last_refused_by empty while nothing was
// refused. An id not listed still gives a usable text, such as "policy 99".
std::string policy_name(std::uint32_t id) {
  switch (id) {
    case DDS_INVALID_QOS_POLICY_ID: return {};
    case DDS_DURABILITY_QOS_POLICY_ID: return "durability";
    case DDS_PRESENTATION_QOS_POLICY_ID: return "presentation";
    case DDS_DEADLINE_QOS_POLICY_ID: return "deadline";
    case DDS_LATENCYBUDGET_QOS_POLICY_ID: return "latency_budget";
    case DDS_OWNERSHIP_QOS_POLICY_ID: return "ownership";
    case DDS_LIVELINESS_QOS_POLICY_ID: return "liveliness";
    case DDS_PARTITION_QOS_POLICY_ID: return "partition";
    case DDS_RELIABILITY_QOS_POLICY_ID: return "reliability";
    case DDS_DESTINATIONORDER_QOS_POLICY_ID: return "destination_order";
    case DDS_TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_ID: return "type_consistency";
    case DDS_DATA_REPRESENTATION_QOS_POLICY_ID: return "data_representation";
    default: return "policy " + std::to_string(id);
  }
}

}  // namespace

// The status calls fail on an entity of the other kind, so a wrong `kind` gives nothing rather
// than zeros. `matched` is a current count and falls when a counterpart leaves, whereas `refused`
// is a running total that does not go down.
std::optional<MatchStatus> match_status(dds_entity_t entity, EndpointKind kind) {
  MatchStatus out;
  std::uint32_t policy = DDS_INVALID_QOS_POLICY_ID;
  if (kind == EndpointKind::Writer) {
    dds_publication_matched_status_t matched{};
    dds_offered_incompatible_qos_status_t refused{};
    if (dds_get_publication_matched_status(entity, &matched) != DDS_RETCODE_OK ||
        dds_get_offered_incompatible_qos_status(entity, &refused) != DDS_RETCODE_OK) {
      return std::nullopt;
    }
    out.matched = matched.current_count;
    out.refused = refused.total_count;
    policy = refused.last_policy_id;
  } else {
    dds_subscription_matched_status_t matched{};
    dds_requested_incompatible_qos_status_t refused{};
    if (dds_get_subscription_matched_status(entity, &matched) != DDS_RETCODE_OK ||
        dds_get_requested_incompatible_qos_status(entity, &refused) != DDS_RETCODE_OK) {
      return std::nullopt;
    }
    out.matched = matched.current_count;
    out.refused = refused.total_count;
    policy = refused.last_policy_id;
  }
  out.last_refused_by = policy_name(policy);
  return out;
}

std::unique_ptr<Participant> Participant::create(const ParticipantOptions& options, std::string& error) {
  std::unique_ptr<Participant> participant(new Participant);
  // On failure the half-built object is destroyed here, and its destructor releases whatever init
  // had already acquired.
  if (!participant->init(options, error)) return nullptr;
  return participant;
}

Participant::~Participant() {
  // Deleting the participant also deletes its topics, readers and writers, so none of them is
  // deleted singly. The checks on participant_ and joined_ let this run after init stopped at any
  // point.
  if (participant_ > 0) dds_delete(participant_);
  if (joined_) leave_domain(domain_id_);
}

bool Participant::init(const ParticipantOptions& options, std::string& error) {
  enclave_ = options.enclave;
  layout_ = options.layout;
  QosPtr qos(dds_create_qos());
  const std::string user_data = options.user_data.value_or(participant_user_data(options.enclave));
  endpoint_user_data_ = options.endpoint_user_data.value_or(std::string(kEndpointUserData));
  dds_qset_userdata(qos.get(), user_data.data(), user_data.size());
  if (!join_domain(options.domain_id, error)) return false;
  // Set only once the join has succeeded, so that the destructor leaves the domain exactly when it
  // was joined.
  joined_ = true;
  domain_id_ = options.domain_id;
  participant_ = dds_create_participant(static_cast<dds_domainid_t>(options.domain_id), qos.get(), nullptr);
  if (participant_ < 0) {
    error = dds_error("cannot create the DDS participant", participant_);
    participant_ = 0;
    return false;
  }
  gid_ = gid_of(participant_);

  ddsi_sertype* type = make_raw_sertype(kDiscoveryType);
  const dds_entity_t topic =
      dds_create_topic_sertype(participant_, kDiscoveryTopic, &type, nullptr, nullptr, nullptr);
  if (topic < 0) {
    // Creating a topic takes over our reference to the type only on success; on failure it is
    // still ours and would leak without this.
    ddsi_sertype_unref(type);
    error = dds_error("cannot create the ros_discovery_info topic", topic);
    return false;
  }
  discovery_type_ = type;  // possibly replaced by an equal one already registered
  ++children_;

  QosPtr writer_qos(dds_create_qos());
  dds_qset_reliability(writer_qos.get(), DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  // Transient local with a depth of 1 lets a participant that joins later receive the latest node
  // list without a new publish. Older samples are not worth keeping, since each one replaces the
  // one before.
  dds_qset_durability(writer_qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  dds_qset_history(writer_qos.get(), DDS_HISTORY_KEEP_LAST, 1);
  dds_qset_userdata(writer_qos.get(), kEndpointUserData.data(), kEndpointUserData.size());
  discovery_writer_ = dds_create_writer(participant_, topic, writer_qos.get(), nullptr);
  if (discovery_writer_ < 0) {
    error = dds_error("cannot create the ros_discovery_info writer", discovery_writer_);
    return false;
  }
  ++children_;
  // Without watch_graph the reader handles stay 0 and children_ is 2, for the topic and the
  // writer. With it, the four readers bring the count to 6.
  if (!options.watch_graph) return true;

  QosPtr reader_qos(dds_create_qos());
  dds_qset_reliability(reader_qos.get(), DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_durability(reader_qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  // Many participants write to this one topic between two drains, so the reader keeps everything
  // until it is taken.
  dds_qset_history(reader_qos.get(), DDS_HISTORY_KEEP_ALL, DDS_LENGTH_UNLIMITED);
  // Our own node list does not come back through this reader, so drain does not feed it to the
  // cache.
  dds_qset_ignorelocal(reader_qos.get(), DDS_IGNORELOCAL_PARTICIPANT);
  dds_qset_userdata(reader_qos.get(), kEndpointUserData.data(), kEndpointUserData.size());
  discovery_reader_ = dds_create_reader(participant_, topic, reader_qos.get(), nullptr);
  participant_reader_ = dds_create_reader(participant_, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, nullptr, nullptr);
  publication_reader_ = dds_create_reader(participant_, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
  subscription_reader_ =
      dds_create_reader(participant_, DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION, nullptr, nullptr);
  for (dds_entity_t reader :
       {discovery_reader_, participant_reader_, publication_reader_, subscription_reader_}) {
    if (reader < 0) {
      error = dds_error("cannot create the graph readers", reader);
      return false;
    }
    ++children_;
  }
  return true;
}

// Returns the existing topic entity for a name or creates and records it; a negative result means
// failure with `error` set. Entries are not removed while the participant lives, even after the
// last endpoint on them is deleted, so a name stays bound to its first type.
dds_entity_t Participant::topic_for(const std::string& dds_topic, const std::string& dds_type,
                                    std::string& error) {
  const auto it = topics_.find(dds_topic);
  if (it != topics_.end()) {
    if (it->second.type == dds_type) return it->second.entity;
    error = "topic " + dds_topic + " already has type " + it->second.type + " in this participant";
    return -1;
  }
  ddsi_sertype* type = make_raw_sertype(dds_type);
  const dds_entity_t topic =
      dds_create_topic_sertype(participant_, dds_topic.c_str(), &type, nullptr, nullptr, nullptr);
  if (topic < 0) {
    ddsi_sertype_unref(type);
    error = dds_error(("cannot create topic " + dds_topic).c_str(), topic);
    return topic;
  }
  topics_.emplace(dds_topic, Topic{topic, dds_type});
  ++children_;
  return topic;
}

std::optional<LocalEndpoint> Participant::create_endpoint(EndpointKind kind, const std::string& dds_topic,
                                                          const std::string& dds_type, const EndpointQos& qos,
                                                          std::string& error) {
  // Checked before topic_for, because that call may itself add a child. If the endpoint then
  // fails, a newly made topic stays recorded and counted, and a later call reuses it.
  if (!has_room_for_endpoint(dds_topic)) {
    error = "cannot create an endpoint on " + dds_topic + ": the participant is full (" +
            std::to_string(children_) + " entities; Cyclone DDS takes no more)";
    return std::nullopt;
  }
  const dds_entity_t topic = topic_for(dds_topic, dds_type, error);
  if (topic < 0) return std::nullopt;
  const QosPtr dds_qos = dds_qos_from_rmw(qos, endpoint_user_data_);
  const dds_entity_t entity = kind == EndpointKind::Writer
                                  ? dds_create_writer(participant_, topic, dds_qos.get(), nullptr)
                                  : dds_create_reader(participant_, topic, dds_qos.get(), nullptr);
  if (entity < 0) {
    error = dds_error(("cannot create an endpoint on " + dds_topic).c_str(), entity);
    return std::nullopt;
  }
  ++children_;
  return LocalEndpoint{entity, gid_of(entity)};
}

void Participant::delete_endpoint(dds_entity_t entity) {
  // The count drops only when DDS really deleted the entity. Pass handles from create_endpoint:
  // one successful delete takes exactly one off children_.
  if (dds_delete(entity) == DDS_RETCODE_OK) --children_;
}

bool Participant::has_room_for_endpoint(const std::string& dds_topic) const {
  // An endpoint on a new topic adds two children, the topic and the endpoint. With 16,299
  // children, one more endpoint on a known topic just fits (16,300), but one on a new topic does
  // not (16,301).
  const std::size_t needed = topics_.contains(dds_topic) ? 1 : 2;
  return children_ + needed <= kMaxChildren;
}

bool Participant::can_use_topic(const std::string& dds_topic, const std::string& dds_type) const {
  const auto it = topics_.find(dds_topic);
  if (it != topics_.end() && it->second.type != dds_type) return false;
  // An empty topic name passes without the capacity check.
  return dds_topic.empty() || has_room_for_endpoint(dds_topic);
}

bool Participant::publish_entities(const ParticipantEntities& entities) {
  const std::vector<std::uint8_t> bytes = serialize_discovery_info(entities, layout_);
  return publish_discovery_bytes(bytes);
}

bool Participant::publish_discovery_bytes(std::span<const std::uint8_t> serialized) {
  if (g_fail_publishing.load(std::memory_order_relaxed)) return false;
  // The sample must be built on the type pointer that topic creation left in discovery_type_,
  // which is why init stores it after that call.
  ddsi_serdata* sample = make_raw_serdata(discovery_type_, serialized);
  if (sample == nullptr) return false;
  return dds_writecdr(discovery_writer_, sample) >= 0;  // takes the sample over
}

void Participant::fail_publishing_for_test(bool fail) {
  g_fail_publishing.store(fail, std::memory_order_relaxed);
}

void Participant::drain(GraphCache& cache) {
  // The handle is 0 unless the graph is watched, which makes drain a no-op then.
  if (participant_reader_ <= 0) return;
  // Participants first, so that endpoints and samples find theirs.
  drain_participants(cache);
  drain_endpoints(publication_reader_, EndpointKind::Writer, cache);
  drain_endpoints(subscription_reader_, EndpointKind::Reader, cache);
  drain_discovery_info(cache);
}

void Participant::drain_participants(GraphCache& cache) {
  take_all<dds_builtintopic_participant_t>(
      participant_reader_, [&](const dds_builtintopic_participant_t& sample, const dds_sample_info_t& info) {
        // One sample can carry valid data and also report that its instance is gone. Adding first
        // and removing second leaves such a participant out of the cache.
        if (info.valid_data) {
          const Gid gid = gid_from_guid(sample.key);
          participant_handles_[info.instance_handle] = gid;
          // A participant whose user data has no enclave entry is still added, with an empty
          // enclave.
          cache.add_participant(gid, find_user_data_value(user_data_of(sample.qos), "enclave").value_or(""));
        }
        if (info.instance_state != DDS_IST_ALIVE) {
          const auto it = participant_handles_.find(info.instance_handle);
          // An unknown handle belongs to a participant that was not recorded here, so there is
          // nothing to remove.
          if (it == participant_handles_.end()) return;
          cache.remove_participant(it->second);
          participant_handles_.erase(it);
        }
      });
}

void Participant::drain_endpoints(dds_entity_t reader, EndpointKind kind, GraphCache& cache) {
  take_all<dds_builtintopic_endpoint_t>(
      reader, [&](const dds_builtintopic_endpoint_t& sample, const dds_sample_info_t& info) {
        // Endpoints on topics that do not demangle as ROS topics get no handle entry, so their
        // later departure finds nothing and is skipped. The null check on the type name matters
        // because it is turned into a std::string below.
        if (info.valid_data && is_ros_topic(sample.topic_name) && sample.type_name != nullptr) {
          const Gid gid = gid_from_guid(sample.key);
          endpoint_handles_[info.instance_handle] = gid;
          cache.add_endpoint(DiscoveredEndpoint{gid, gid_from_guid(sample.participant_key), kind,
                                                sample.topic_name, sample.type_name,
                                                endpoint_qos_from_dds(sample.qos, kind)});
        }
        if (info.instance_state != DDS_IST_ALIVE) {
          const auto it = endpoint_handles_.find(info.instance_handle);
          if (it == endpoint_handles_.end()) return;
          cache.remove_endpoint(it->second);
          // Entries live until the endpoint's own departure arrives, even when the cache has
          // already dropped the endpoint along with its participant.
          endpoint_handles_.erase(it);
        }
      });
}

void Participant::drain_discovery_info(GraphCache& cache) {
  std::array<ddsi_serdata*, kBatch> samples{};
  std::array<dds_sample_info_t, kBatch> infos{};
  for (;;) {
    const dds_return_t n =
        dds_takecdr(discovery_reader_, samples.data(), kBatch, infos.data(), DDS_ANY_STATE);
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < count; ++i) {
      // A departed writer leaves an invalid sample; the participant's own departure clears its nodes.
      if (infos[i].valid_data) {
        // A sample that does not parse is skipped and leaves the cache as it was.
        if (auto decoded = parse_discovery_info(serialized_bytes(samples[i]))) {
          cache.update_participant_entities(std::move(decoded->entities));
        }
      }
      // dds_takecdr hands over one reference per sample, so each is released, including invalid
      // and unparsable ones. The bytes must be decoded before this point.
      ddsi_serdata_unref(samples[i]);
    }
    if (static_cast<std::uint32_t>(n) < kBatch) return;
  }
}

}  // namespace vellumor::dds
