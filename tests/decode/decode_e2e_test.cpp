// The agent on a scripted graph, once with -f json and once with -f bitcode
// piped through vellumor-decode: the same lines, apart from the timestamps.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace vellumor {
namespace {

// Nodes joining (one with a non-ASCII enclave, one type with a control byte),
// endpoints with several QoS profiles, a service and a client; then some of it leaves.
constexpr const char* kScript = R"({"states": [
  {"nodes": ["/talker", {"name": "listener", "namespace": "/demo", "enclave": {"hex": "2f636166c3a9"},
                         "clients": [["/add", ["example_interfaces/srv/AddTwoInts"]]]}],
   "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}],
               "subscriptions": [{"node": "listener", "namespace": "/demo", "type": {"hex": "6d73672f01"},
                                  "qos": {"reliability": 2, "depth": 5, "deadline": [1, 500000000]}}]}],
   "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]},
  {"nodes": ["/talker"],
   "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}]},
  {"nodes": []}
]})";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string without_ts(const std::string& lines) {
  return std::regex_replace(lines, std::regex("^\\{\"ts\":[0-9]+,", std::regex::multiline), "{\"ts\":0,");
}

TEST(DecodeEndToEnd, BitcodeThroughTheDecoderGivesTheJsonLines) {
  const char* build_dir = std::getenv("VELLUMOR_BUILD_DIR");
  ASSERT_NE(build_dir, nullptr);
  const std::filesystem::path build(build_dir);
  const auto dir =
      std::filesystem::temp_directory_path() / ("vellumor-decode-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "graph.json") << kScript;

  // The agent runs until it is stopped; the script is played out long before.
  const std::string agent = "RCL_LITE_SCRIPT=" + (dir / "graph.json").string() + " timeout 2 " +
                            (build / "src/vellumor-bin-scripted").string() + " -i 20";
  EXPECT_EQ(run(agent + " -f json > " + (dir / "out.json").string()), 124);
  EXPECT_EQ(run(agent + " -f bitcode > " + (dir / "out.bin").string()), 124);
  EXPECT_EQ(run((build / "tools/vellumor-decode/vellumor-decode").string() + " " +
                (dir / "out.bin").string() + " > " + (dir / "decoded.json").string()),
            0);

  const std::string json = read_file(dir / "out.json");
  const std::string decoded = read_file(dir / "decoded.json");
  std::filesystem::remove_all(dir);
  EXPECT_NE(json.find("\"type\":\"topic_added\",\"name\":\"/chatter\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"type\":\"node_removed\""), std::string::npos) << json;
  EXPECT_EQ(without_ts(decoded), without_ts(json));
}

}  // namespace
}  // namespace vellumor
