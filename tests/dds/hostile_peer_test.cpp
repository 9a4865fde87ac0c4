// Peers on real DDS that try to hurt the agent: floods of endpoints and of participants,
// malformed ros_discovery_info, odd USER_DATA, DDS names at the edges. The peer is this process,
// speaking DDS through rcl-lite's Participant (raw bytes where it lies); the agent is vellumor-bin
// sampling every 50 ms, on loopback in a private domain. For every case: the agent keeps running,
// every record it writes is JSON, once things settle the graph it reports equals what the peer
// last announced, and after the peer leaves its RSS is back near its baseline.
//
// Sizes are smaller under AddressSanitizer, where every DDS entity costs several times as much.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dds_test_support.hpp"
#include "participant.hpp"

namespace vellumor::dds_test {
namespace {

using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kFloodEndpoints = kSanitized ? 1'000 : 5'000;
constexpr std::size_t kParticipants = kSanitized ? 100 : 400;
constexpr auto kSettle = 120s;  // a flood takes DDS discovery a while on a shared machine

constexpr const char* kStringType = "std_msgs::msg::dds_::String_";

// The agent's graph as its records build it, and the part of it that a peer made.
class AgentGraph {
 public:
  explicit AgentGraph(const PrivateDomain& domain) : process_(launch(domain)) {}

  // Reads what the agent wrote until `done` holds or the time is up.
  bool until(const std::function<bool()>& done, std::chrono::seconds patience = kSettle) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      auto line = process_.read_line(std::min(deadline, Clock::now() + 50ms));
      if (line) apply(*line);
    }
    return true;
  }

  // Reads for a while, so the agent runs some cycles.
  void run_for(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    until([&] { return Clock::now() > end; });
  }

  bool settles_to(const json& expected) {
    const bool settled = until([&] { return peer_part() == expected; });
    EXPECT_TRUE(settled) << "agent reports " << peer_part().dump().substr(0, 3000) << "\nexpected "
                         << expected.dump().substr(0, 3000);
    return settled;
  }

  // Nodes, topics and services apart from the agent's own node and its /rosout. Endpoint lists
  // are shown as counts per node, so that a flood compares cheaply.
  json peer_part() const {
    json out = {{"nodes", json::object()}, {"topics", json::object()}, {"services", json::object()}};
    for (const auto& [key, properties] : nodes_) {
      if (key != "/_discovery tarnwick") out["nodes"][key] = properties;
    }
    for (const auto& [name, properties] : topics_) {
      if (name == "/rosout") continue;
      json topic = {{"types", properties["types"]}};
      for (const char* side : {"publishers", "subscribers"}) {
        json counts = json::object();
        for (const json& endpoint : properties[side]) {
          const std::string owner =
              endpoint["node_namespace"].get<std::string>() + " " + endpoint["node_name"].get<std::string>();
          counts[owner] = counts.value(owner, 0) + 1;
        }
        topic[side] = counts;
      }
      out["topics"][name] = topic;
    }
    for (const auto& [name, properties] : services_) out["services"][name] = properties["types"];
    return out;
  }

  [[nodiscard]] long rss_kib() const { return process_.memory_kib(); }

  [[nodiscard]] std::size_t records() const { return records_; }
  ChildProcess& process() { return process_; }

 private:
  static testing_support::Launch launch(const PrivateDomain& domain) {
    testing_support::Launch launch = in_domain(domain, "src/vellumor-bin", {"--interval", "50"});
    // Under AddressSanitizer freed memory waits in a quarantine; keep it small so RSS shows what is live.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                         ":quarantine_size_mb=1");
    return launch;
  }

  void apply(const std::string& line) {
    json record = json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << "not JSON: " << line.substr(0, 300);
    ++records_;
    const std::string type = record.value("type", "");
    const std::string name = record.value("name", "");
    if (type == "node_added")
      nodes_[record["namespace"].get<std::string>() + " " + name] = record["properties"];
    if (type == "node_removed") nodes_.erase(record["namespace"].get<std::string>() + " " + name);
    if (type == "topic_added") topics_[name] = record["properties"];
    if (type == "topic_removed") topics_.erase(name);
    if (type == "service_added") services_[name] = record["properties"];
    if (type == "service_removed") services_.erase(name);
  }

  ChildProcess process_;
  std::size_t records_ = 0;
  std::map<std::string, json> nodes_;
  std::map<std::string, json> topics_;
  std::map<std::string, json> services_;
};

json node(const std::string& enclave, json publishers = json::object(), json subscribers = json::object(),
          json services = json::object()) {
  return {{"enclave", enclave},
          {"publishers", std::move(publishers)},
          {"subscribers", std::move(subscribers)},
          {"clients", json::object()},
          {"services", std::move(services)}};
}

json topic(json types, json publishers, json subscribers = json::object()) {
  return {{"types", std::move(types)},
          {"publishers", std::move(publishers)},
          {"subscribers", std::move(subscribers)}};
}

json graph(json nodes, json topics = json::object(), json services = json::object()) {
  return {{"nodes", std::move(nodes)}, {"topics", std::move(topics)}, {"services", std::move(services)}};
}

const json kNothing = graph(json::object());

// The peer: participants on the test's domain; they leave when it goes.
class Peer {
 public:
  explicit Peer(const PrivateDomain& domain) : domain_id_(static_cast<std::uint32_t>(domain.id())) {}

  dds::Participant& join(dds::ParticipantOptions options = {}) {
    options.domain_id = domain_id_;
    std::string error;
    auto participant = dds::Participant::create(options, error);
    EXPECT_NE(participant, nullptr) << error;
    if (!participant) throw std::runtime_error(error);
    participants_.push_back(std::move(participant));
    return *participants_.back();
  }
  void leave(const dds::Participant& participant) {
    std::erase_if(participants_, [&](const auto& p) { return p.get() == &participant; });
  }

  static dds::LocalEndpoint endpoint(dds::Participant& participant, dds::EndpointKind kind,
                                     const std::string& dds_topic, const std::string& dds_type) {
    std::string error;
    auto made = participant.create_endpoint(kind, dds_topic, dds_type, dds::EndpointQos{}, error);
    EXPECT_TRUE(made.has_value()) << dds_topic << ": " << error;
    return made.value_or(dds::LocalEndpoint{});
  }

  static void announce(dds::Participant& participant, std::vector<dds::NodeEntities> nodes) {
    EXPECT_TRUE(participant.publish_entities(dds::ParticipantEntities{participant.gid(), std::move(nodes)}));
  }

 private:
  std::uint32_t domain_id_;
  std::vector<std::unique_ptr<dds::Participant>> participants_;
};

std::vector<dds::Gid> gids(const std::vector<dds::LocalEndpoint>& endpoints) {
  std::vector<dds::Gid> out;
  for (const auto& endpoint : endpoints) out.push_back(endpoint.gid);
  return out;
}

// Classic CDR, little-endian, for samples no honest writer makes.
class Cdr {
 public:
  Cdr() : bytes_{0x00, 0x01, 0x00, 0x00} {}
  Cdr& u32(std::uint32_t value) {
    while ((bytes_.size() - 4) % 4 != 0) bytes_.push_back(0);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
  }
  Cdr& raw(std::size_t count, std::uint8_t value) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  Cdr& gid(const dds::Gid& gid, std::size_t wire_size = 16) {
    const std::size_t kept = std::min(wire_size, gid.bytes.size());
    bytes_.insert(bytes_.end(), gid.bytes.begin(), gid.bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    return raw(wire_size - kept, 0);
  }
  Cdr& string(const std::string& text) {
    u32(static_cast<std::uint32_t>(text.size() + 1));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  // One node with no endpoints.
  Cdr& bare_node(const std::string& node_namespace, const std::string& name) {
    return string(node_namespace).string(name).u32(0).u32(0);
  }
  std::vector<std::uint8_t> bytes(std::size_t cut = 0) const {
    return {bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(cut)};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// 1. Endpoints by the thousand on one topic, then withdrawn.
void endpoint_flood(Peer& peer, AgentGraph& agent) {
  dds::Participant& participant = peer.join();
  std::vector<dds::LocalEndpoint> writers;
  for (std::size_t i = 0; i < kFloodEndpoints; ++i) {
    writers.push_back(Peer::endpoint(participant, dds::EndpointKind::Writer, "rt/crowd", kStringType));
  }
  Peer::announce(participant, {{"/", "flood", {}, gids(writers)}});
  agent.settles_to(graph({{"/ flood", node("/", {{"/crowd", "std_msgs/msg/String"}})}},
                         {{"/crowd", topic({"std_msgs/msg/String"}, {{"/ flood", kFloodEndpoints}})}}));
  for (const auto& writer : writers) participant.delete_endpoint(writer.entity);
  Peer::announce(participant, {{"/", "flood", {}, {}}});
  agent.settles_to(graph({{"/ flood", node("/")}}));
}

// 2. Participants one after another, each with a node of its own. They all stay until the peer
// leaves: when a process deletes one of its participants, Cyclone DDS 0.10.2 peers in other
// processes lose its later participants too (seen with rcl-lite's own reader as well), which no
// agent-side code can repair.
void many_participants(Peer& peer, AgentGraph& agent) {
  json nodes = json::object();
  for (std::size_t i = 0; i < kParticipants; ++i) {
    dds::Participant& participant = peer.join();
    Peer::announce(participant, {{"/wave", "p" + std::to_string(i), {}, {}}});
    nodes["/wave p" + std::to_string(i)] = node("/");
  }
  agent.settles_to(graph(nodes));
}

// 3. ros_discovery_info samples that lie, between two honest ones; the last honest one counts.
void malformed_discovery_info(Peer& peer, AgentGraph& agent) {
  dds::Participant& participant = peer.join();
  const auto writer = Peer::endpoint(participant, dds::EndpointKind::Writer, "rt/steady", kStringType);
  Peer::announce(participant, {{"/", "steady", {}, {writer.gid}}});
  const json steady = node("/", {{"/steady", "std_msgs/msg/String"}});
  agent.settles_to(
      graph({{"/ steady", steady}}, {{"/steady", topic({"std_msgs/msg/String"}, {{"/ steady", 1}})}}));

  const dds::Gid& gid = participant.gid();
  const std::string long_name(65536, 'n');
  const std::vector<std::vector<std::uint8_t>> lies = {
      Cdr().gid(gid).u32(1).bytes(),                                    // cut after the node count
      Cdr().gid(gid).u32(1).bare_node("/", "cut").bytes(3),             // cut inside the last count
      Cdr().gid(gid).u32(0x7fffffff).bare_node("/", "absurd").bytes(),  // a count beyond the bytes
      Cdr().gid(gid).u32(1).string("/").string("x").u32(0x40000000).bytes(),
      Cdr().gid(gid).u32(1).bare_node("/", long_name).bytes(),  // a 64 kB name
      Cdr().gid(gid).u32(1).string(long_name).string("n").u32(0).u32(0).bytes(),
      Cdr().gid(gid, 20).u32(1).bare_node("/", "gid20").bytes(),  // GIDs of 20 bytes
      Cdr().gid(gid, 12).u32(1).bare_node("/", "gid12").bytes(),
      Cdr().gid(gid).u32(1).string("/").string("g").u32(1).raw(20, 7).u32(0).bytes(),
      std::vector<std::uint8_t>(70000, 0xAB),  // no header at all
      {},
  };
  for (const auto& lie : lies) EXPECT_TRUE(participant.publish_discovery_bytes(lie));
  // Well-formed but hostile: names that are not UTF-8, and a node list changing every 10 ms.
  EXPECT_TRUE(participant.publish_discovery_bytes(
      Cdr().gid(gid).u32(2).bare_node("/", "\xff\xfe").bare_node("/\xc0\xaf", "x").bytes()));
  for (int i = 0; i < 100; ++i) {
    std::vector<dds::NodeEntities> nodes;
    for (int j = 0; j <= i % 7; ++j) nodes.push_back({"/churn", "c" + std::to_string((i + j) % 11), {}, {}});
    Peer::announce(participant, nodes);
    std::this_thread::sleep_for(10ms);
  }
  Peer::announce(participant, {{"/", "steady", {}, {writer.gid}}, {"/", "last", {}, {}}});
  agent.settles_to(graph({{"/ steady", steady}, {"/ last", node("/")}},
                         {{"/steady", topic({"std_msgs/msg/String"}, {{"/ steady", 1}})}}));
}

// 4. USER_DATA of 64 kB, without enclave=, or garbage, on participants and endpoints.
void odd_user_data(Peer& peer, AgentGraph& agent) {
  // 65,000 bytes in all: from 65,535 on, Cyclone DDS 0.10.2 crashes creating such a participant
  // (an RTPS parameter's length has 16 bits), so no Cyclone peer can send more.
  const std::string big_enclave = "/" + std::string(65000 - 10, 'e');
  const std::string garbage_endpoint_data = std::string(65000, '\xff');
  struct Case {
    const char* name;
    std::string user_data;
    std::string endpoint_user_data;
    std::string reported_enclave;
  };
  const std::vector<Case> cases = {
      {"big", "enclave=" + big_enclave + ";", garbage_endpoint_data, big_enclave},
      {"none", "", "", ""},
      {"no_enclave_key", "typehash=1;security=none;", "x", ""},
      {"garbage", "\xff\xfe;;==;enclave;enclave=\xc0\xaf;enclave=/second;", "=;=;\x01\x02",
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  json nodes = json::object();
  json topics = json::object();
  for (const Case& c : cases) {
    dds::ParticipantOptions options;
    options.user_data = c.user_data;
    options.endpoint_user_data = c.endpoint_user_data;
    dds::Participant& participant = peer.join(options);
    const std::string topic_name = std::string("/ud_") + c.name;
    const auto writer =
        Peer::endpoint(participant, dds::EndpointKind::Writer, "rt" + topic_name, kStringType);
    Peer::announce(participant, {{"/ud", c.name, {}, {writer.gid}}});
    nodes[std::string("/ud ") + c.name] = node(c.reported_enclave, {{topic_name, "std_msgs/msg/String"}});
    topics[topic_name] = topic({"std_msgs/msg/String"}, {{std::string("/ud ") + c.name, 1}});
  }
  agent.settles_to(graph(nodes, topics));
}

// 5. DDS topic and type names at the edges of the naming rules.
void names_at_the_edges(Peer& peer, AgentGraph& agent) {
  dds::Participant& participant = peer.join();
  const std::string long_topic(300, 'l');
  std::vector<dds::LocalEndpoint> writers;
  std::vector<dds::LocalEndpoint> readers;
  const auto writer = [&](const std::string& dds_topic, const std::string& dds_type) {
    writers.push_back(Peer::endpoint(participant, dds::EndpointKind::Writer, dds_topic, dds_type));
  };
  const auto reader = [&](const std::string& dds_topic, const std::string& dds_type) {
    readers.push_back(Peer::endpoint(participant, dds::EndpointKind::Reader, dds_topic, dds_type));
  };
  writer("rt/", kStringType);                          // nothing after the prefix: no ROS topic
  writer("rt/" + long_topic, kStringType);             // 300 bytes
  writer("rt/plain", "PlainType");                     // no dds_:: and no final _
  writer("rt/half", "pkg::msg::dds_::Half");           // dds_:: but no final _
  writer("rt/deep", "a::b::c::dds_::D_");              // more namespaces than usual
  reader("rq/lonelyReq", "x::srv::dds_::Y_Request_");  // rq/ without Request: no service
  reader("rq/Request", "x::srv::dds_::Y_Request_");    // nothing before Request: no service
  reader("rq/oddRequest", "NotAServiceType");          // a service whose type is no service type
  reader("rr/oddReply", "NotAServiceType");
  reader("not_ros", "org::eclipse::cyclonedds::builtin::X");  // no prefix: not ROS at all
  Peer::announce(participant, {{"/", "edge", gids(readers), gids(writers)}});
  const json owner = {{"/ edge", 1}};
  agent.settles_to(graph({{"/ edge", node("/",
                                          {{"/" + long_topic, "std_msgs/msg/String"},
                                           {"/plain", "PlainType"},
                                           {"/half", "pkg::msg::dds_::Half"},
                                           {"/deep", "a/b/c/D"}},
                                          json::object(), json::object())}},
                         {{"/" + long_topic, topic({"std_msgs/msg/String"}, owner)},
                          {"/plain", topic({"PlainType"}, owner)},
                          {"/half", topic({"pkg::msg::dds_::Half"}, owner)},
                          {"/deep", topic({"a/b/c/D"}, owner)}},
                         {{"/odd", json::array()}}));
}

struct HostileCase {
  const char* name;
  void (*play)(Peer&, AgentGraph&);
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

class HostilePeer : public testing::TestWithParam<HostileCase> {};

// The peer comes twice. Its first visit leaves memory behind in the agent's process (Cyclone DDS
// keeps what it made for the peer's entities, and the allocator keeps freed blocks), so the
// baseline is the agent's RSS after that first visit: the second, identical one must not add to it.
TEST_P(HostilePeer, AgentRunsOnReportsTheLastAnnouncementAndGivesMemoryBack) {
  PrivateDomain domain;
  domain.apply_to_this_process();
  AgentGraph agent(domain);
  ASSERT_TRUE(agent.settles_to(kNothing));
  agent.run_for(1s);
  long rss[3] = {agent.rss_kib(), 0, 0};  // at the start, after the first visit, after the second
  long peak = 0;
  double seconds = 0;
  for (int visit = 1; visit <= 2 && !HasFatalFailure(); ++visit) {
    const auto start = Clock::now();
    {
      Peer peer(domain);
      GetParam().play(peer, agent);
      peak = std::max(peak, agent.rss_kib());
    }  // the peer leaves
    EXPECT_TRUE(agent.settles_to(kNothing));
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    agent.run_for(1s);
    rss[visit] = agent.rss_kib();
  }
  std::printf(
      "hostile peer %s: %zu records; a visit took %.1f s; agent RSS %ld KiB at the start, %ld KiB at "
      "the peak, %ld KiB after the first visit, %ld KiB after the second\n",
      GetParam().name, agent.records(), seconds, rss[0], peak, rss[1], rss[2]);
  EXPECT_FALSE(agent.process().wait(Clock::now()).has_value()) << "the agent ended";
  EXPECT_LT(rss[2] - rss[1], 4096) << "the second visit left RSS " << rss[2] << " KiB, the first " << rss[1];
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePeer,
                         testing::Values(HostileCase{"endpoint_flood", endpoint_flood},
                                         HostileCase{"many_participants", many_participants},
                                         HostileCase{"malformed_discovery_info", malformed_discovery_info},
                                         HostileCase{"odd_user_data", odd_user_data},
                                         HostileCase{"names_at_the_edges", names_at_the_edges}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vellumor::dds_test
