// rcl-lite's Cyclone DDS backend: the context's participant, its nodes with their /rosout
// writers (for the nodes that have one), and the graph queries answered from a GraphCache.
//
// The agent is single-threaded and never spins, so the cache is fed on the caller's thread: the
// three listing calls first move everything discovery delivered into the cache; the by-node and
// by-topic queries answer from the cache as it is, and refresh only when their node is unknown.
// One sampling cycle (listing, then per-node and per-topic queries) therefore sees one consistent
// graph, and a node that leaves in the middle of a cycle does not fail it with "no such node".
// A listener thread would need a lock around every query and would make exactly that race
// possible.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../core/backend.hpp"
#include "../core/error.hpp"
#include "../core/fill.hpp"
#include "../core/internal.hpp"
#include "discovery_info.hpp"
#include "graph_cache.hpp"
#include "participant.hpp"
#include "qos.hpp"

namespace vellumor::rcl_lite {

namespace {

using dds::EndpointKind;

constexpr const char* kRosoutTopic = "rt/rosout";
constexpr const char* kRosoutType = "rcl_interfaces::msg::dds_::Log_";

dds::RmwTime from_rmw(const rmw_time_t& time) { return {time.sec, time.nsec}; }

constexpr rmw_time_t kRmwInfinite = RMW_DURATION_INFINITE;
static_assert(dds::kRmwInfinite.sec == kRmwInfinite.sec && dds::kRmwInfinite.nsec == kRmwInfinite.nsec);

dds::EndpointQos from_rmw(const rmw_qos_profile_t& qos) {
  dds::EndpointQos out;
  out.history = static_cast<int>(qos.history);
  out.depth = qos.depth;
  out.reliability = static_cast<int>(qos.reliability);
  out.durability = static_cast<int>(qos.durability);
  out.deadline = from_rmw(qos.deadline);
  out.lifespan = from_rmw(qos.lifespan);
  out.liveliness = static_cast<int>(qos.liveliness);
  out.liveliness_lease_duration = from_rmw(qos.liveliness_lease_duration);
  return out;
}

rmw_qos_profile_t to_rmw(const dds::EndpointQos& qos) {
  rmw_qos_profile_t out{};
  out.history = static_cast<rmw_qos_history_policy_t>(qos.history);
  out.depth = static_cast<std::size_t>(qos.depth);
  out.reliability = static_cast<rmw_qos_reliability_policy_t>(qos.reliability);
  out.durability = static_cast<rmw_qos_durability_policy_t>(qos.durability);
  out.deadline = rmw_time_t{qos.deadline.sec, qos.deadline.nsec};
  out.lifespan = rmw_time_t{qos.lifespan.sec, qos.lifespan.nsec};
  out.liveliness = static_cast<rmw_qos_liveliness_policy_t>(qos.liveliness);
  out.liveliness_lease_duration =
      rmw_time_t{qos.liveliness_lease_duration.sec, qos.liveliness_lease_duration.nsec};
  return out;
}

// One entry of an endpoint array, its strings copied with `allocator`; false when that fails (the
// strings copied so far stay for the array's fini).
bool fill_endpoint(const dds::EndpointView& view, EndpointKind kind, rcutils_allocator_t allocator,
                   rmw_topic_endpoint_info_t& info) {
  info.endpoint_type = kind == EndpointKind::Writer ? RMW_ENDPOINT_PUBLISHER : RMW_ENDPOINT_SUBSCRIPTION;
  std::copy_n(view.gid->bytes.begin(), std::min<std::size_t>(RMW_GID_STORAGE_SIZE, view.gid->bytes.size()),
              info.endpoint_gid);
  info.qos_profile = to_rmw(*view.qos);
  const std::string_view texts[3] = {view.node_name, view.node_namespace, view.type};
  const char** fields[3] = {&info.node_name, &info.node_namespace, &info.topic_type};
  for (int i = 0; i < 3; ++i) {
    *fields[i] = duplicate(texts[i].data(), texts[i].size(), allocator);
    if (*fields[i] == nullptr) return false;
  }
  return true;
}

dds::NodeQuery to_query(NodeEntities which) {
  switch (which) {
    case NodeEntities::Publishers: return dds::NodeQuery::Publishers;
    case NodeEntities::Subscribers: return dds::NodeQuery::Subscribers;
    case NodeEntities::Services: return dds::NodeQuery::Services;
    case NodeEntities::Clients: return dds::NodeQuery::Clients;
  }
  return dds::NodeQuery::Publishers;
}

class DdsBackend final : public Backend {
 public:
  explicit DdsBackend(std::unique_ptr<dds::Participant> participant) : participant_(std::move(participant)) {
    // The own participant is live from the start; the built-in reader reports it again later.
    cache_.add_participant(participant_->gid(), participant_->enclave());
  }

  ~DdsBackend() override {
    // Peers should see the nodes go before their endpoints and the participant.
    if (!nodes_.empty()) {
      nodes_.clear();
      publish_nodes();
    }
  }

  rcl_ret_t add_node(const LocalNode& node) override {
    std::optional<dds::LocalEndpoint> rosout;
    if (node.rosout) {
      std::string error;
      rosout = participant_->create_endpoint(EndpointKind::Writer, kRosoutTopic, kRosoutType,
                                             from_rmw(node.rosout_qos), error);
      if (!rosout) {
        set_error(error);
        return RCL_RET_ERROR;
      }
      cache_.add_endpoint(dds::DiscoveredEndpoint{
          rosout->gid, participant_->gid(), EndpointKind::Writer, kRosoutTopic, kRosoutType,
          dds::endpoint_qos_from_dds(qos_of(rosout->entity).get(), EndpointKind::Writer)});
    }
    nodes_.push_back(Node{node.id, node.name, node.namespace_, rosout});
    if (!publish_nodes()) {
      // The call fails, so nothing of the node may stay: not in later samples, not as a writer.
      nodes_.pop_back();
      cache_.update_participant_entities(announced_entities());
      delete_rosout(rosout);
      set_error("cannot publish ros_discovery_info");
      return RCL_RET_ERROR;
    }
    return RCL_RET_OK;
  }

  rcl_ret_t remove_node(std::uint64_t id) override {
    const auto it =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& node) { return node.id == id; });
    if (it == nodes_.end()) return RCL_RET_OK;
    const std::optional<dds::LocalEndpoint> rosout = it->rosout;
    nodes_.erase(it);
    // Withdraw the node before its endpoints, as peers expect.
    const bool published = publish_nodes();
    delete_rosout(rosout);
    if (!published) {
      set_error("cannot publish ros_discovery_info");
      return RCL_RET_ERROR;
    }
    return RCL_RET_OK;
  }

  rcl_ret_t node_names(rcutils_allocator_t allocator, rcutils_string_array_t* names,
                       rcutils_string_array_t* namespaces, rcutils_string_array_t* enclaves) override {
    refresh();
    cache_.node_listing(node_views_);
    using Column = std::string_view dds::NodeView::*;
    const Column columns[3] = {&dds::NodeView::name, &dds::NodeView::node_namespace, &dds::NodeView::enclave};
    rcutils_string_array_t* outputs[3] = {names, namespaces, enclaves};
    for (int i = 0; i < 3; ++i) {
      const rcl_ret_t ret = fill_string_array(
          node_views_.size(), [&](std::size_t row) { return node_views_[row].*columns[i]; }, allocator,
          outputs[i]);
      if (ret != RCL_RET_OK) {
        for (int j = 0; j < i; ++j) string_array_fini(outputs[j]);
        return ret;
      }
    }
    return RCL_RET_OK;
  }

  rcl_ret_t names_and_types_by_node(NodeEntities which, const std::string& node_name,
                                    const std::string& node_namespace, bool no_demangle,
                                    rcutils_allocator_t* allocator, rmw_names_and_types_t* out) override {
    const dds::NodeQuery query = to_query(which);
    bool found = cache_.names_and_types_by_node(query, node_name, node_namespace, !no_demangle, name_types_);
    if (!found) {
      refresh();
      found = cache_.names_and_types_by_node(query, node_name, node_namespace, !no_demangle, name_types_);
    }
    if (!found) {
      set_error("Node name not found: ns='" + node_namespace + "', name='" + node_name + "'");
      return RCL_RET_NODE_NAME_NON_EXISTENT;
    }
    return fill_grouped_names_and_types(std::span<const dds::NameTypeView>(name_types_), allocator, out);
  }

  rcl_ret_t topic_names_and_types(bool no_demangle, rcutils_allocator_t* allocator,
                                  rmw_names_and_types_t* out) override {
    refresh();
    cache_.topic_names_and_types(!no_demangle, name_types_);
    return fill_grouped_names_and_types(std::span<const dds::NameTypeView>(name_types_), allocator, out);
  }

  rcl_ret_t service_names_and_types(rcutils_allocator_t* allocator, rmw_names_and_types_t* out) override {
    refresh();
    cache_.service_names_and_types(name_types_);
    return fill_grouped_names_and_types(std::span<const dds::NameTypeView>(name_types_), allocator, out);
  }

  rcl_ret_t endpoints_by_topic(Endpoints which, const std::string& topic_name, bool no_mangle,
                               rcutils_allocator_t* allocator,
                               rmw_topic_endpoint_info_array_t* out) override {
    // The DDS name of a ROS topic is "rt" + its name.
    dds_topic_.assign(no_mangle ? "" : "rt").append(topic_name);
    const EndpointKind kind = which == Endpoints::Publishers ? EndpointKind::Writer : EndpointKind::Reader;
    cache_.endpoints_by_topic(kind, dds_topic_, endpoint_views_);
    if (rcl_ret_t code = endpoint_array_init(out, endpoint_views_.size(), allocator); code != RCL_RET_OK) {
      return code;
    }
    for (std::size_t i = 0; i < endpoint_views_.size(); ++i) {
      if (!fill_endpoint(endpoint_views_[i], kind, *allocator, out->info_array[i])) {
        (void)endpoint_array_fini(out, allocator);
        return graph_result_out_of_memory();
      }
    }
    return RCL_RET_OK;
  }

 private:
  struct Node {
    std::uint64_t id;
    std::string name;
    std::string node_namespace;
    std::optional<dds::LocalEndpoint> rosout;  // none when the node was made without /rosout
  };

  static dds::QosPtr qos_of(dds_entity_t entity) {
    dds::QosPtr qos(dds_create_qos());
    dds_get_qos(entity, qos.get());
    return qos;
  }

  void refresh() { participant_->drain(cache_); }

  void delete_rosout(const std::optional<dds::LocalEndpoint>& rosout) {
    if (!rosout) return;
    participant_->delete_endpoint(rosout->entity);
    cache_.remove_endpoint(rosout->gid);
  }

  [[nodiscard]] dds::ParticipantEntities announced_entities() const {
    dds::ParticipantEntities entities;
    entities.gid = participant_->gid();
    for (const Node& node : nodes_) {
      dds::NodeEntities& announced = entities.nodes.emplace_back();
      announced.node_namespace = node.node_namespace;
      announced.node_name = node.name;
      if (node.rosout) announced.writer_gids.push_back(node.rosout->gid);
    }
    return entities;
  }

  bool publish_nodes() {
    dds::ParticipantEntities entities = announced_entities();
    cache_.update_participant_entities(entities);
    return participant_->publish_entities(entities);
  }

  std::unique_ptr<dds::Participant> participant_;
  dds::GraphCache cache_;
  std::vector<Node> nodes_;  // in creation order, as the discovery sample lists them
  // Kept from query to query so that answering allocates only the result itself.
  std::vector<dds::NodeView> node_views_;
  dds::NameTypeViews name_types_;
  std::vector<dds::EndpointView> endpoint_views_;
  std::string dds_topic_;
};

}  // namespace

rcl_ret_t create_backend(const BackendConfig& config, std::unique_ptr<Backend>* backend) {
  dds::ParticipantOptions options;
  options.domain_id = static_cast<std::uint32_t>(config.domain_id);
  options.enclave = config.enclave;
  const char* distro = std::getenv("ROS_DISTRO");
  options.layout = dds::gid_layout_for_distro(distro == nullptr ? "" : distro);
  options.watch_graph = true;
  std::string error;
  auto participant = dds::Participant::create(options, error);
  if (!participant) {
    set_error(error);
    return RCL_RET_ERROR;
  }
  *backend = std::make_unique<DdsBackend>(std::move(participant));
  return RCL_RET_OK;
}

rcl_ret_t backend_on_call(std::string_view) { return RCL_RET_OK; }

}  // namespace vellumor::rcl_lite
