#pragma once
// The agent built on the scripted graph, as the end-to-end tests launch it.

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor::testing_support {

// vellumor-bin-scripted with `args`, playing the graph script at `script`; `env` as in Launch.
inline Launch scripted_agent(const std::string& script, const std::vector<std::string>& args,
                             std::vector<std::string> env = {}) {
  Launch launch;
  launch.argv = {built("src/vellumor-bin-scripted")};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = std::move(env);
  launch.env.push_back("RCL_LITE_SCRIPT=" + script);
  return launch;
}

}  // namespace vellumor::testing_support
