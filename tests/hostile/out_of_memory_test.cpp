// The agent out of memory: an allocation that fails in its own code ends it like every other
// failure, with the three-line report and status 101, not std::terminate and SIGABRT. The scripted
// agent samples a graph of 20,000 topics with its address space limited.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_process.hpp"

namespace vellumor::hostile {
namespace {

using nlohmann::json;

TEST(OutOfMemory, EndsWithTheFatalReportAndStatus101) {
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
  const std::string script = write_temp_file("oom_script", json{{"topics", topics}}.dump());
  const std::string err = write_temp_file("oom_stderr", "");
  // The agent needs about 92 MiB of address space for this graph, of which about 60 MiB to start
  // and load the script; 75,000 KiB fail in the middle of sampling. The time limit ends a run
  // that fits after all.
  const std::string command = "ulimit -v 75000; RCL_LITE_SCRIPT=" + script + " exec timeout 60 " +
                              built("src/vellumor-bin-scripted") + " -i 0 > /dev/null 2> " + err;
  const int status = std::system(command.c_str());
  std::ostringstream text;
  text << std::ifstream(err).rdbuf();
  std::remove(script.c_str());
  std::remove(err.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << text.str();
  EXPECT_EQ(WEXITSTATUS(status), 101) << text.str();
  EXPECT_EQ(text.str().rfind("thread 'main' failed at vellumor-bin/src/", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("returned an error: OutOfMemory: memory allocation failed\n"), std::string::npos)
      << text.str();
  EXPECT_EQ(text.str().find("terminate called"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace vellumor::hostile
