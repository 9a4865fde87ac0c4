#pragma once
// A context and node on the scripted graph, with the script given as text.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "rcl/rcl.h"
#include "scripted/scripted.hpp"

namespace vellumor::rcl_lite::testing {

// Writes text to a fresh file and names it in RCL_LITE_SCRIPT (or unsets it for nullopt).
class ScriptedGraph : public ::testing::Test {
 protected:
  void TearDown() override {
    if (node_.impl != nullptr) {
      EXPECT_EQ(rcl_node_fini(&node_), RCL_RET_OK);
    }
    if (context_.impl != nullptr) {
      if (rcl_context_is_valid(&context_)) {
        EXPECT_EQ(rcl_shutdown(&context_), RCL_RET_OK);
      }
      EXPECT_EQ(rcl_context_fini(&context_), RCL_RET_OK);
    }
    unsetenv("RCL_LITE_SCRIPT");
    unsetenv("RCL_LITE_CALL_LOG");
    unsetenv("ROS_DOMAIN_ID");
    scripted::reset_session();
    forget_logging_configuration();
    rcutils_reset_error();
    for (const auto& file : files_) std::filesystem::remove(file);
  }

  std::string temp_file(const std::string& text) {
    std::string path = std::filesystem::temp_directory_path() /
                       ("rcl_lite_test_" + std::to_string(::getpid()) + "_" + std::to_string(files_.size()));
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }

  void use_script(const std::string& text) {
    setenv("RCL_LITE_SCRIPT", temp_file(text).c_str(), 1);
    scripted::reset_session();
  }

  rcl_ret_t init_context() {
    rcl_init_options_t options = rcl_get_zero_initialized_init_options();
    rcl_ret_t code = rcl_init_options_init(&options, rcl_get_default_allocator());
    if (code != RCL_RET_OK) return code;
    const char* argv[] = {"agent", nullptr};
    code = rcl_init(1, argv, &options, &context_);
    EXPECT_EQ(rcl_init_options_fini(&options), RCL_RET_OK);
    return code;
  }

  // A context, logging configured (as client libraries and the agent do, so that the node gets
  // /rosout), and the node.
  rcl_ret_t init_node(const char* name = "tarnwick", const char* namespace_ = "/_discovery") {
    if (rcl_ret_t code = init_context(); code != RCL_RET_OK) return code;
    const rcl_allocator_t allocator = rcl_get_default_allocator();
    if (rcl_ret_t code = rcl_logging_configure(&context_.global_arguments, &allocator); code != RCL_RET_OK)
      return code;
    rcl_node_options_t options = rcl_node_get_default_options();
    return rcl_node_init(&node_, name, namespace_, &context_, &options);
  }

  std::string error_string() { return rcutils_get_error_string().str; }

  rcl_context_t context_ = rcl_get_zero_initialized_context();
  rcl_node_t node_ = rcl_get_zero_initialized_node();
  std::vector<std::string> files_;
};

}  // namespace vellumor::rcl_lite::testing
