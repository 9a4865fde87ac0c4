// The agent out of memory: an allocation that fails ends it like every other failure, with the
// three-line report and status 101, not std::terminate and SIGABRT. The scripted agent samples a
// graph of 20,000 topics with its address space limited.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor::hostile {
namespace {

using nlohmann::json;

struct MemoryLimit {
  std::uint64_t kib;  // of address space
  const char* error;  // what the report's second line says
};

class OutOfMemory : public testing::TestWithParam<MemoryLimit> {};

// 75,000 KiB fail in the middle of sampling, in the agent's own code. 40,000 KiB fail while the
// client library starts, unwinding a half-read script whose destructor itself allocates: the
// memory reserved at start gives that room, and the report needs none.
TEST_P(OutOfMemory, EndsWithTheFatalReportAndStatus101) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
  json topics = json::array();
  for (int i = 0; i < 20000; ++i) {
    json publishers = json::array();
    for (int j = 0; j < 3; ++j) publishers.push_back({{"node", "n" + std::to_string(j)}, {"type", "T"}});
    topics.push_back({{"name", "/topic_number_" + std::to_string(i)},
                      {"types", {"pkg/msg/T"}},
                      {"publishers", publishers}});
  }
  const testing_support::TempDir dir;
  testing_support::Launch launch =
      testing_support::scripted_agent(dir.write("script.json", json{{"topics", topics}}.dump()), {"-i", "0"});
  // The agent needs about 92 MiB of address space for this graph, of which about 60 MiB to start
  // and load the script. The deadline ends a run that fits after all.
  launch.address_space_kib = GetParam().kib;
  launch.out = testing_support::Output::Closed;
  const auto run =
      testing_support::run_to_end(launch, testing_support::Clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(run.exit, testing_support::exited(101)) << run.err;
  EXPECT_EQ(run.err.rfind("thread 'main' failed at vellumor-bin/src/", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(std::string("returned an error: ") + GetParam().error + "\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Limits, OutOfMemory,
                         testing::Values(MemoryLimit{75000, "OutOfMemory: memory allocation failed"},
                                         MemoryLimit{40000, "rcl_init_options_init: out of memory"}),
                         [](const testing::TestParamInfo<MemoryLimit>& param) {
                           return "Kib" + std::to_string(param.param.kib);
                         });

}  // namespace
}  // namespace vellumor::hostile
