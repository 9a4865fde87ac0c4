// vellumor-bin on Cyclone DDS against graph-peer processes, each test in a domain of its own on
// loopback. The agent's JSON lines are read as they come, with a deadline for each expectation.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dds_test_support.hpp"

namespace vellumor::dds_test {
namespace {

using nlohmann::json;

// How long other participants keep one they no longer hear from. It is given to a peer that gets
// killed, so that its removal comes soon enough for the test.
constexpr auto kShortLease = "<Discovery><LeaseDuration>1s</LeaseDuration></Discovery>";

// Together 9223372036854775807 ns, the largest signed 64-bit count of nanoseconds, which stands
// for no limit.
json infinite() { return json{{"secs", 9223372036ull}, {"nanos", 854775807}}; }

// The durations are json so that callers can write them as brace lists: {{"secs", 10}, {"nanos",
// 0}} becomes an object, because each element is a pair that starts with a string.
json qos(const char* history, std::uint64_t depth, const char* reliability, const char* durability,
         json deadline, json lifespan, const char* liveliness, json lease) {
  return json{{"history", history},         {"depth", depth},
              {"reliability", reliability}, {"durability", durability},
              {"deadline", deadline},       {"lifespan", lifespan},
              {"liveliness", liveliness},   {"liveliness_lease_duration", lease}};
}

// The expected form of one entry in a topic's publishers or subscribers list.
json endpoint(const char* node, const char* ns, const char* type, json qos_profile) {
  return json{
      {"node_name", node}, {"node_namespace", ns}, {"topic_type", type}, {"qos_profile", qos_profile}};
}

// The four maps lead from a topic or service name to its one type. Pass json::object() for an
// empty map: a default-constructed json is null and does not compare equal to an empty object.
json node_properties(const char* enclave, json publishers, json subscribers, json clients, json services) {
  return json{{"enclave", enclave},
              {"publishers", publishers},
              {"subscribers", subscribers},
              {"clients", clients},
              {"services", services}};
}

// vellumor-bin sampling every 50 ms; every line it writes is kept, parsed.
class Agent {
 public:
  // The text in extra_xml goes into the DDS configuration of the agent's process, as the thread
  // stack test uses it.
  explicit Agent(const PrivateDomain& domain, std::string_view extra_xml = {})
      : process_(in_domain(domain, "src/vellumor-bin", {"--interval", "50"}, extra_xml)) {}

  // The index of the first record from `from` on that satisfies `match`, reading more as needed.
  std::optional<std::size_t> find(const std::function<bool(const json&)>& match, std::size_t from = 0) {
    // One deadline covers the whole search, so a steady flow of records that do not match cannot
    // prolong it.
    const auto deadline = Clock::now() + kPatience;
    for (std::size_t i = from;; ++i) {
      // Records already kept are looked at first; the process is read only when they run out. A
      // search can therefore find something that an earlier search read past.
      while (i >= records_.size()) {
        auto line = process_.read_line(deadline);
        if (!line) return std::nullopt;
        // With exceptions turned off, a bad line gives a discarded value, and the failure message
        // can show the line itself.
        json record = json::parse(*line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "not JSON: " << *line;
        records_.push_back(std::move(record));
      }
      if (match(records_[i])) return i;
    }
  }

  // The reference holds only until the next find, which may grow records_ and move its elements.
  const json& at(std::size_t index) const { return records_.at(index); }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  // Nothing is removed from here, so an index from find stays valid and comparing two indices
  // compares the order of output.
  std::vector<json> records_;
};

// The extra condition runs only once type and name have matched, so it may index into properties
// that other kinds of record lack. The matcher copies name but keeps type as a pointer, so type
// must outlive it, as a string literal does.
std::function<bool(const json&)> is(
    const char* type, const std::string& name,
    const std::function<bool(const json&)>& also = [](const json&) { return true; }) {
  return [=](const json& record) {
    return record.value("type", "") == type && record.value("name", "") == name && also(record);
  };
}

// Serves as the extra condition of is, which compares the name but not the namespace.
std::function<bool(const json&)> in_namespace(const std::string& ns) {
  return [=](const json& record) { return record.value("namespace", "") == ns; };
}

class AgentOnDds : public testing::Test {
 protected:
  // A new fixture object is made for each test, and with it a new domain. As a member it outlives
  // the agents and peers, which are locals of the test body.
  PrivateDomain domain;
};

TEST_F(AgentOnDds, FirstCycleReportsTheAgentsOwnNodeAndRosout) {
  Agent agent(domain);
  const auto node = agent.find(is("node_added", "tarnwick"));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(agent.at(*node)["namespace"], "/_discovery");
  EXPECT_EQ(agent.at(*node)["properties"], node_properties("/", {{"/rosout", "rcl_interfaces/msg/Log"}},
                                                           json::object(), json::object(), json::object()));
  const auto rosout = agent.find(is("topic_added", "/rosout"));
  ASSERT_TRUE(rosout.has_value());
  EXPECT_EQ(agent.at(*rosout)["ts"], agent.at(*node)["ts"]);  // one cycle
  const json expected_qos = qos("KeepLast", 1000, "Reliable", "TransientLocal", infinite(),
                                {{"secs", 10}, {"nanos", 0}}, "Automatic", infinite());
  // The parentheses around the expected value are needed: the preprocessor would take the commas
  // inside bare braces as separators of macro arguments.
  EXPECT_EQ(
      agent.at(*rosout)["properties"],
      (json{{"types", {"rcl_interfaces/msg/Log"}},
            {"publishers", {endpoint("tarnwick", "/_discovery", "rcl_interfaces/msg/Log", expected_qos)}},
            {"subscribers", json::array()}}));
}

// The signal mask of one thread, from /proc: the "SigBlk" line in hexadecimal.
std::uint64_t blocked_signals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 only tests the start of the line. substr(7) drops "SigBlk:", and
    // stoull skips the white space before the digits.
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  ADD_FAILURE() << "no SigBlk in " << task;
  return 0;
}

// The middleware runs threads of its own. A terminating signal taken by one of them would end the
// agent in the middle of a record written to a file; only the main thread may take it. (Cyclone
// DDS blocks signals in its threads anyway; other middlewares under real rcl do not.)
TEST_F(AgentOnDds, TerminatingSignalsReachOnlyTheMainThread) {
  Agent agent(domain);
  // Once the agent has reported its own node the middleware is running, so its threads are there
  // to be looked at.
  ASSERT_TRUE(agent.find(is("node_added", "tarnwick")).has_value());
  std::uint64_t termination = 0;
  // Signal n is bit n - 1 of the mask. SIGHUP (1), SIGINT (2) and SIGTERM (15) give 0x1, 0x2 and
  // 0x4000, together 0x4003.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) termination |= std::uint64_t{1} << (signal - 1);

  const std::filesystem::path tasks = "/proc/" + std::to_string(agent.process().pid()) + "/task";
  int other_threads = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    // On Linux the main thread's id equals the process id; the entries of the task directory are
    // named by thread id.
    const bool main_thread = task.path().filename() == std::to_string(agent.process().pid());
    const std::uint64_t blocked = blocked_signals(task.path()) & termination;
    // The main thread must block none of the three signals, and every other thread all of them.
    // One thread that leaves a signal open is enough for the kernel to deliver it there.
    EXPECT_EQ(blocked, main_thread ? 0 : termination) << task.path();
    other_threads += main_thread ? 0 : 1;
  }
  EXPECT_GT(other_threads, 0);  // otherwise the check above shows nothing
}

// Sizes in KiB of the agent's private read-write mappings of `at_least_kib` or more: thread stacks
// among them (a stack may show merged with its neighbour, never smaller).
std::vector<std::uint64_t> large_mappings(pid_t pid, std::uint64_t at_least_kib) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::uint64_t> sizes;
  std::string range;
  std::string mode;
  std::string rest;
  // The range and mode are read as words and getline discards the rest of the line, so the next
  // round starts at a new mapping.
  while (maps >> range >> mode && std::getline(maps, rest)) {
    // The range is two hexadecimal addresses joined by a dash; 7f0000000000-7f0000800000 spans
    // 0x800000 bytes, which is 8192 KiB.
    const auto dash = range.find('-');
    const std::uint64_t kib =
        (std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16)) /
        1024;
    if (mode == "rw-p" && kib >= at_least_kib) sizes.push_back(kib);
  }
  return sizes;
}

// Cyclone DDS's threads get small stacks (rcl-lite/dds/domain.cpp), not the C library's 8 MiB each,
// which made the agent abort in little address space; a stack size of the user's own configuration
// wins over ours.
TEST_F(AgentOnDds, CycloneThreadsHaveSmallStacksUnlessTheUserSays) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps large regions of its own, which hide the stacks among them";
#endif
  {
    Agent agent(domain);
    ASSERT_TRUE(agent.find(is("node_added", "tarnwick")).has_value());
    // Without a count of threads, the empty list expected below could also mean that no thread had
    // started yet.
    EXPECT_GE(std::distance(std::filesystem::directory_iterator(
                                "/proc/" + std::to_string(agent.process().pid()) + "/task"),
                            std::filesystem::directory_iterator{}),
              5);  // Cyclone's threads are there
    // 8192 KiB is the C library's 8 MiB, so a single thread left with that stack size would appear
    // in the list.
    EXPECT_EQ(large_mappings(agent.process().pid(), 8192), std::vector<std::uint64_t>{});
  }
  // Only the thread named gc is given a size here. Exactly one large mapping then shows both that
  // the user's value is used and that the other threads keep their small stacks.
  Agent agent(domain, "<Threads><Thread Name=\"gc\"><StackSize>20MiB</StackSize></Thread></Threads>");
  ASSERT_TRUE(agent.find(is("node_added", "tarnwick")).has_value());
  const auto large = large_mappings(agent.process().pid(), 8192);
  ASSERT_EQ(large.size(), 1u);
  // At least, not exactly, 20480 KiB, since a stack may be merged with a neighbouring mapping.
  EXPECT_GE(large[0], 20u * 1024);
}

TEST_F(AgentOnDds, TalkerAndListenerWithTheirExactQos) {
  // Endpoints belong to the node named before them, and an optional list of QoS settings follows
  // the type.
  GraphPeer peer(domain,
                 {"node", "/talker", "pub", "/chatter", "std_msgs/msg/String",
                  "keep_last=7,best_effort,transient_local,deadline=1.5,lifespan=2,lease=3,manual_by_topic",
                  "node", "/listener", "sub", "/chatter", "std_msgs/msg/String", "keep_all"});
  Agent agent(domain);
  // Discovery arrives in pieces, so a node may first be reported without its publisher and then
  // again with it. The condition waits for the complete record instead of taking the first.
  const auto talker = agent.find(is("node_added", "talker", [](const json& r) {
    return r["properties"]["publishers"].contains("/chatter");
  }));
  ASSERT_TRUE(talker.has_value());
  // A peer's node has no /rosout: graph-peer makes only the endpoints it is given.
  EXPECT_EQ(agent.at(*talker)["properties"], node_properties("/", {{"/chatter", "std_msgs/msg/String"}},
                                                             json::object(), json::object(), json::object()));
  ASSERT_TRUE(agent.find(is("node_added", "listener", [](const json& r) {
    return r["properties"]["subscribers"] == json{{"/chatter", "std_msgs/msg/String"}};
  })));
  // The topic, too, may first be seen with one endpoint or without the node names, so the wait
  // asks for both sides with their nodes.
  const auto topic = agent.find(is("topic_added", "/chatter", [](const json& r) {
    return r["properties"]["publishers"].size() == 1 && r["properties"]["subscribers"].size() == 1 &&
           r["properties"]["publishers"][0]["node_name"] == "talker" &&
           r["properties"]["subscribers"][0]["node_name"] == "listener";
  }));
  ASSERT_TRUE(topic.has_value());
  const json& properties = agent.at(*topic)["properties"];
  EXPECT_EQ(properties["types"], json({"std_msgs/msg/String"}));
  // Each setting has a value unlike the listener's, so a mixed-up field would show. The deadline
  // of 1.5 is split into 1 s and 500000000 ns.
  EXPECT_EQ(properties["publishers"][0],
            endpoint("talker", "/", "std_msgs/msg/String",
                     qos("KeepLast", 7, "BestEffort", "TransientLocal", {{"secs", 1}, {"nanos", 500000000}},
                         {{"secs", 2}, {"nanos", 0}}, "ManualByTopic", {{"secs", 3}, {"nanos", 0}})));
  // The listener sets only keep_all, so the other values are defaults; KeepAll is reported with a
  // depth of 0.
  EXPECT_EQ(properties["subscribers"][0], endpoint("listener", "/", "std_msgs/msg/String",
                                                   qos("KeepAll", 0, "Reliable", "Volatile", infinite(),
                                                       infinite(), "Automatic", infinite())));
}

TEST_F(AgentOnDds, PublisherAddedAtRunTime) {
  GraphPeer peer(domain, {"node", "/grower"});
  Agent agent(domain);
  // Waiting for the bare node first makes sure that the publisher is seen as a change to a known
  // node, not as part of its first report.
  ASSERT_TRUE(agent.find(
      is("node_added", "grower", [](const json& r) { return r["properties"]["publishers"].empty(); })));
  peer.command("add /grower pub /fresh std_msgs/msg/String");
  // A change to a node comes as another node_added record with the full new properties.
  const auto node = agent.find(is("node_added", "grower", [](const json& r) {
    return r["properties"]["publishers"] == json{{"/fresh", "std_msgs/msg/String"}};
  }));
  ASSERT_TRUE(node.has_value());
  ASSERT_TRUE(agent.find(is("topic_added", "/fresh", [](const json& r) {
    return r["properties"]["publishers"].size() == 1 &&
           r["properties"]["publishers"][0]["node_name"] == "grower";
  })));
}

TEST_F(AgentOnDds, ServiceServerAndClient) {
  GraphPeer peer(domain, {"node", "/adder", "srv", "/add_two_ints", "example_interfaces/srv/AddTwoInts",
                          "node", "/caller", "cli", "/add_two_ints", "example_interfaces/srv/AddTwoInts"});
  Agent agent(domain);
  const json add{{"/add_two_ints", "example_interfaces/srv/AddTwoInts"}};
  // Comparing the whole properties also checks that the request and reply topics which carry a
  // service in DDS do not show up among the node's publishers and subscribers.
  ASSERT_TRUE(agent.find(is("node_added", "adder", [&](const json& r) {
    return r["properties"] == node_properties("/", json::object(), json::object(), json::object(), add);
  })));
  ASSERT_TRUE(agent.find(is("node_added", "caller", [&](const json& r) {
    return r["properties"] == node_properties("/", json::object(), json::object(), add, json::object());
  })));
  const auto service = agent.find(is("service_added", "/add_two_ints"));
  ASSERT_TRUE(service.has_value());
  EXPECT_EQ(agent.at(*service)["properties"], (json{{"types", {"example_interfaces/srv/AddTwoInts"}}}));
}

TEST_F(AgentOnDds, PeerLeavingCleanlyTakesWhatItAloneHad) {
  GraphPeer stays(domain, {"node", "/stays", "sub", "/shared", "std_msgs/msg/String"});
  GraphPeer leaves(domain, {"node", "/leaves", "pub", "/shared", "std_msgs/msg/String", "pub", "/mine",
                            "std_msgs/msg/String", "srv", "/my_service", "std_srvs/srv/Trigger"});
  Agent agent(domain);
  // Wait until the agent has reported what the peer has. Something that left before it was
  // reported could not be expected to be reported as removed.
  ASSERT_TRUE(agent.find(is("service_added", "/my_service")));
  ASSERT_TRUE(agent.find(
      is("node_added", "leaves", [](const json& r) { return r["properties"]["publishers"].size() == 2; })));
  const auto before = agent.find(is("topic_added", "/shared", [](const json& r) {
    return r["properties"]["publishers"].size() == 1 && r["properties"]["subscribers"].size() == 1;
  }));
  ASSERT_TRUE(before.has_value());
  // End of input tells the peer to shut down in order; the exit status 0 checked at the end
  // confirms that it did.
  leaves.process().close_input();
  const auto node_removed = agent.find(is("node_removed", "leaves"), *before);
  ASSERT_TRUE(node_removed.has_value());
  const auto topic_removed = agent.find(is("topic_removed", "/mine"), *before);
  ASSERT_TRUE(topic_removed.has_value());
  // The node's removal must be written before that of the topic only it had.
  EXPECT_LT(*node_removed, *topic_removed);
  ASSERT_TRUE(agent.find(is("service_removed", "/my_service"), *before));
  // /shared still has a subscriber, so it is reported again without the publisher instead of being
  // removed. The search must start at *before: the agent may have seen the subscriber alone before
  // the publisher was discovered, and that older record would match too.
  ASSERT_TRUE(agent.find(is("topic_added", "/shared",
                            [](const json& r) {
                              return r["properties"]["publishers"].empty() &&
                                     r["properties"]["subscribers"].size() == 1;
                            }),
                         *before));
  EXPECT_EQ(leaves.process().wait(Clock::now() + kPatience), testing_support::exited(0));
}

TEST_F(AgentOnDds, PeerKilledIsRemovedWhenItsLeaseRunsOut) {
  GraphPeer doomed(domain, {"node", "/doomed", "pub", "/doomed_topic", "std_msgs/msg/String"}, kShortLease);
  Agent agent(domain);
  const auto added = agent.find(is("node_added", "doomed"));
  ASSERT_TRUE(added.has_value());
  // SIGKILL leaves the peer no chance to announce that it goes, so the agent can learn of it only
  // through the lease running out.
  doomed.process().send(SIGKILL);
  ASSERT_TRUE(agent.find(is("node_removed", "doomed"), *added));
  ASSERT_TRUE(agent.find(is("topic_removed", "/doomed_topic"), *added));
}

TEST_F(AgentOnDds, SameNameInTwoNamespacesAndANonDefaultEnclave) {
  GraphPeer peer(domain,
                 {"node", "/left/twin", "node", "/right/twin", "node", "/vault", "enclave=/secure/vault"});
  Agent agent(domain);
  // Nodes are told apart by name and namespace together: both twins must be reported, neither
  // taking the other's place.
  ASSERT_TRUE(agent.find(is("node_added", "twin", in_namespace("/left"))));
  ASSERT_TRUE(agent.find(is("node_added", "twin", in_namespace("/right"))));
  const auto vault = agent.find(is("node_added", "vault"));
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(agent.at(*vault)["properties"]["enclave"], "/secure/vault");
}

TEST_F(AgentOnDds, TopicPublishedUnderTwoTypesIsWarnedAbout) {
  GraphPeer peer(domain, {"node", "/mixer", "pub", "/mixed", "std_msgs/msg/String", "pub", "/mixed",
                          "std_msgs/msg/Int32"});
  Agent agent(domain);
  // The first report of the topic may know only one of the two types.
  const auto topic = agent.find(
      is("topic_added", "/mixed", [](const json& r) { return r["properties"]["types"].size() == 2; }));
  ASSERT_TRUE(topic.has_value());
  // The types come sorted, Int32 before String, although the peer was given the String publisher
  // first.
  EXPECT_EQ(agent.at(*topic)["properties"]["types"], json({"std_msgs/msg/Int32", "std_msgs/msg/String"}));
  const auto node = agent.find(is("node_added", "mixer"));
  ASSERT_TRUE(node.has_value());
  // A node's map has room for one type per name, so a topic with two is left out there and named
  // in a warning on stderr.
  EXPECT_FALSE(agent.at(*node)["properties"]["publishers"].contains("/mixed"));
  const std::string warning =
      R"(publisher /mixed has multiple types: ["std_msgs/msg/Int32", "std_msgs/msg/String"])";
  std::optional<std::string> line;
  const auto deadline = Clock::now() + kPatience;
  // Skips other lines on stderr. If the deadline passes, line is empty and the comparison below
  // fails.
  while ((line = agent.process().read_error_line(deadline)) && *line != warning) {
  }
  EXPECT_EQ(line, warning);
}

TEST_F(AgentOnDds, MalformedDiscoveryInfoDoesNotDisturbTheAgent) {
  GraphPeer peer(domain, {"node", "/steady", "pub", "/steady_topic", "std_msgs/msg/String"});
  Agent agent(domain);
  const auto steady = agent.find(is("node_added", "steady"));
  ASSERT_TRUE(steady.has_value());
  // Adjacent literals join, so these are four payloads, the middle two written over several lines.
  for (const char* bytes : {"0001000011",
                            "00010000"
                            "00000000000000000000000000000000"
                            "ffffffff",
                            "00010000"
                            "00000000000000000000000000000000"
                            "01000000"
                            "ffffff7f",
                            "ffffffff"}) {
    peer.command(std::string("discovery-bytes /rogue ") + bytes);
  }
  // A marker that the same peer creates after the payloads. Its arrival shows that the agent still
  // follows discovery, and it ends the range of records checked below.
  peer.command("node /after");
  const auto after = agent.find(is("node_added", "after"), *steady);
  ASSERT_TRUE(after.has_value());
  // A node known before the payloads must not be dropped because of them, so no removal may lie
  // between the two reports.
  for (std::size_t i = *steady; i < *after; ++i) {
    EXPECT_NE(agent.at(i)["type"], "node_removed") << agent.at(i).dump();
  }
  // A deadline of now makes the wait a mere poll: no status means that the agent is still running.
  EXPECT_FALSE(agent.process().wait(Clock::now()).has_value()) << "the agent ended";
}

}  // namespace
}  // namespace vellumor::dds_test
