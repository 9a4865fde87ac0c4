/*
 * Builds a recording in memory from a made-up graph in which node i publishes topic i and offers
 * one service. The events follow from the shape alone, with no randomness. The first cycle
 * announces the whole graph; later cycles bring back the nodes that left and remove others until
 * the record count is reached. The flags in present tie this together: a toggle flips one, and the
 * topic records written after it leave out the endpoints of absent nodes.
 */
#include "synthetic_recording.hpp"

#include <vector>

#include "diff/event.hpp"
#include "encode/binary_encoder.hpp"
#include "encode/json.hpp"

namespace vellumor::bench {
namespace {

constexpr std::uint64_t kStart = 1797330000000;
constexpr std::uint64_t kInterval = 800;

std::string node_name(std::uint64_t i) { return "node_" + std::to_string(i); }
std::string node_namespace(std::uint64_t i) { return "/area_" + std::to_string(i % 20); }
std::string topic_name(std::uint64_t i) {
  return "/area_" + std::to_string(i % 20) + "/topic_" + std::to_string(i);
}

EndpointInfo endpoint(std::uint64_t node, std::uint64_t depth) {
  EndpointInfo e{node_name(node), node_namespace(node), "std_msgs/msg/String", {}};
  e.qos_profile =
      QosProfile{QosHistory::KeepLast, depth,      QosReliability::Reliable, QosDurability::Volatile,
                 Duration{},           Duration{}, QosLiveliness::Automatic, Duration{}};
  return e;
}

// Nodes form pipelines of ten: node i publishes topic i and subscribes to the
// topic of the node before it, and to the one seven before in its pipeline.
bool follows(std::uint64_t subscriber, std::uint64_t topic) {
  // Whole-number division keeps a link inside its group of ten: topic 12 reaches nodes 13 and 19,
  // but topic 15 only node 16, since 22 is in another group.
  return subscriber / 10 == topic / 10 && (subscriber == topic + 1 || subscriber == topic + 7);
}

NodeProperties node_properties(std::uint64_t i, std::uint64_t nodes) {
  NodeProperties p;
  p.enclave = "/";
  p.publishers.insert_or_assign(topic_name(i), "std_msgs/msg/String");
  if (i >= 1 && follows(i, i - 1)) p.subscribers.insert_or_assign(topic_name(i - 1), "std_msgs/msg/String");
  if (i >= 7 && follows(i, i - 7)) p.subscribers.insert_or_assign(topic_name(i - 7), "std_msgs/msg/String");
  p.services.insert_or_assign("/" + node_name(i) + "/get_parameters", "rcl_interfaces/srv/GetParameters");
  if (i + 1 < nodes)
    p.clients.insert_or_assign("/" + node_name(i + 1) + "/get_parameters",
                               "rcl_interfaces/srv/GetParameters");
  return p;
}

TopicProperties topic_properties(std::uint64_t i, std::uint64_t nodes, const std::vector<bool>& present,
                                 std::uint64_t depth) {
  TopicProperties t;
  t.types = {"std_msgs/msg/String"};
  if (present[i]) t.publishers.push_back(endpoint(i, depth));
  for (std::uint64_t s : {i + 1, i + 7}) {
    // The test against nodes comes first because it guards the index into present: with 1,000
    // nodes, topic 999 would ask for 1000 and 1006.
    if (s < nodes && present[s] && follows(s, i)) t.subscribers.push_back(endpoint(s, depth));
  }
  return t;
}

class Writer {
 public:
  explicit Writer(RecordingFormat format) : format_(format) {}
  void write(EventRecord record) {
    ++records;
    if (format_ == RecordingFormat::Json) {
      encode_json(record, out);
      out += '\n';
      return;
    }
    const auto bytes = encoder_.encode_binary(record);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // Low byte first whatever the machine's byte order: a length of 300 gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(length >> (8 * i));
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string out;
  std::uint64_t records = 0;

 private:
  RecordingFormat format_;
  BinaryEncoder encoder_;
};

}  // namespace

std::string synthetic_recording(RecordingFormat format, const SyntheticShape& shape, std::uint64_t* cycles) {
  Writer w(format);
  std::vector<bool> present(shape.nodes, true);
  std::uint64_t ts = kStart;
  for (std::uint64_t i = 0; i < shape.nodes; ++i)
    w.write({ts, NodeAdded{node_name(i), node_namespace(i), node_properties(i, shape.nodes)}});
  for (std::uint64_t i = 0; i < shape.nodes; ++i)
    w.write({ts, TopicAdded{topic_name(i), topic_properties(i, shape.nodes, present, 10)}});
  for (std::uint64_t i = 0; i < shape.nodes; ++i) {
    w.write({ts, ServiceAdded{"/" + node_name(i) + "/get_parameters",
                              ServiceProperties{{"rcl_interfaces/srv/GetParameters"}}}});
  }
  // Each cycle the nodes that left in the cycle before come back and a few
  // others leave, so the graph keeps about its size.
  std::uint64_t cycle = 1;
  std::uint64_t next = 0;
  std::vector<std::uint64_t> gone;
  // The node record is written without a limit check, so callers test the count before each call.
  // The flag flips first so that the topic lists show the new state. For low i a missing neighbour
  // falls back to i itself: node 3 writes topics 3, 2 and 3.
  const auto toggle = [&](std::uint64_t i) {
    present[i] = !present[i];
    if (present[i]) {
      w.write({ts, NodeAdded{node_name(i), node_namespace(i), node_properties(i, shape.nodes)}});
    } else {
      w.write({ts, NodeRemoved{node_name(i), node_namespace(i)}});
    }
    // The topics it publishes and subscribes to change their endpoint lists.
    for (std::uint64_t t : {i, i >= 1 ? i - 1 : i, i >= 7 ? i - 7 : i}) {
      if (w.records < shape.records) {
        w.write({ts, TopicAdded{topic_name(t), topic_properties(t, shape.nodes, present, 10 + cycle % 5)}});
      }
    }
  };
  while (w.records < shape.records) {
    ts += kInterval;
    for (std::uint64_t i : gone) {
      if (w.records < shape.records) toggle(i);
    }
    gone.clear();
    for (std::uint64_t k = 0; k < shape.changes_per_cycle && w.records < shape.records; ++k) {
      // The counter runs on across cycles. 7919 shares no factor with 1,000, so the default shape
      // picks 0, 919, 838 and so on, and repeats a node only after all 1,000.
      const std::uint64_t i = (next++ * 7919) % shape.nodes;
      // A node absent here was picked earlier in this same cycle; toggling it again would bring it
      // back at once and list it twice in gone.
      if (!present[i]) continue;
      toggle(i);
      gone.push_back(i);
    }
    ++cycle;
  }
  if (cycles != nullptr) *cycles = cycle;
  // A member is not moved implicitly on return; without std::move the whole recording would be
  // copied.
  return std::move(w.out);
}

}  // namespace vellumor::bench
