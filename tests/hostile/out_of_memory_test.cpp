// The agent out of memory: an allocation that fails ends it like every other failure, with the
// three-line report and status 101, not std::terminate and SIGABRT. The scripted agent samples a
// graph of 20,000 topics with its address space limited; on the DDS build, the real agent starts
// Cyclone DDS in little address space.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/scripted_agent.hpp"
#if VELLUMOR_DDS_AGENT
#include "dds/dds_test_support.hpp"
#endif

namespace vellumor::hostile {
namespace {

using nlohmann::json;

enum class Agent {
  Scripted,  // on a script of 20,000 topics
  Dds,       // the real agent in a private domain, on loopback
};

struct MemoryLimit {
  const char* name;
  Agent agent;
  std::uint64_t kib;  // of address space
  const char* error;  // what the report's second line says; none: the agent starts and keeps running
  friend void PrintTo(const MemoryLimit& limit, std::ostream* os) { *os << limit.name; }
};

class OutOfMemory : public testing::TestWithParam<MemoryLimit> {};

testing_support::Launch scripted_launch(const testing_support::TempDir& dir) {
  json topics = json::array();
  for (int i = 0; i < 20000; ++i) {
    json publishers = json::array();
    for (int j = 0; j < 3; ++j) publishers.push_back({{"node", "n" + std::to_string(j)}, {"type", "T"}});
    topics.push_back({{"name", "/topic_number_" + std::to_string(i)},
                      {"types", {"pkg/msg/T"}},
                      {"publishers", publishers}});
  }
  return testing_support::scripted_agent(dir.write("script.json", json{{"topics", topics}}.dump()),
                                         {"-i", "0"});
}

TEST_P(OutOfMemory, EndsWithTheFatalReportAndStatus101OrRuns) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
  const MemoryLimit& limit = GetParam();
  const testing_support::TempDir dir;
  testing_support::Launch launch;
  if (limit.agent == Agent::Scripted) {
    launch = scripted_launch(dir);
  } else {
#if VELLUMOR_DDS_AGENT
    static const dds_test::PrivateDomain domain;
    launch = dds_test::in_domain(domain, "src/vellumor-bin", {"-i", "100"});
#else
    GTEST_SKIP() << "the agent on DDS is not built";
#endif
  }
  launch.address_space_kib = limit.kib;
  if (limit.error == nullptr) {
    // It writes its own node's records and goes on, until stopped.
    testing_support::ChildProcess agent(launch);
    const auto first = agent.read_line();
    ASSERT_TRUE(first.has_value()) << agent.error_text();
    EXPECT_EQ(json::parse(*first).value("name", ""), "tarnwick") << *first;
    EXPECT_TRUE(agent.running()) << agent.error_text();
    return;
  }
  // The deadline ends a run that fits after all.
  launch.out = testing_support::Output::Closed;
  const auto run =
      testing_support::run_to_end(launch, testing_support::Clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(run.exit, testing_support::exited(101)) << run.err;
  EXPECT_EQ(run.err.rfind("thread 'main' failed at vellumor-bin/src/", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(std::string("returned an error: ") + limit.error + "\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
}

// The scripted agent needs about 92 MiB of address space for its graph, of which about 60 MiB to
// start and load the script: 75,000 KiB fail in the middle of sampling, in the agent's own code;
// 40,000 KiB fail while the client library starts, unwinding a half-read script whose destructor
// itself allocates: the memory reserved at start gives that room, and the report needs none.
// The real agent needs about 16,700 KiB before Cyclone DDS starts and 2,500 KiB more to start it,
// its threads' stacks small (rcl-lite/dds/domain.cpp); they were 8 MiB each and made 40,000 KiB
// abort. Under 5 MiB of room left, the agent is refused the domain rather than let Cyclone abort
// on a failed allocation: 19,000 KiB.
INSTANTIATE_TEST_SUITE_P(
    Limits, OutOfMemory,
    testing::Values(
        MemoryLimit{"ScriptedKib75000", Agent::Scripted, 75000, "OutOfMemory: memory allocation failed"},
        MemoryLimit{"ScriptedKib40000", Agent::Scripted, 40000, "rcl_init_options_init: out of memory"},
        MemoryLimit{"DdsKib40000", Agent::Dds, 40000, nullptr},
        MemoryLimit{"DdsKib19000", Agent::Dds, 19000,
                    "cannot start a DDS domain: less than 5 MiB of address space is left"}),
    [](const testing::TestParamInfo<MemoryLimit>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vellumor::hostile
