#pragma once
// The process-wide state of the scripted graph: the script (read on first use from RCL_LITE_SCRIPT),
// the use count of every call, the fault hitting the current call, the call log and this process's
// nodes. Calls come before any context exists (rcl_init_options_init), hence one session per process.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.hpp"
#include "graph_view.hpp"
#include "script.hpp"

namespace vellumor::rcl_lite::scripted {

class Session {
 public:
  static Session& instance();

  // backend_on_call: counts the use, logs it, and returns the code of the fault that hits it.
  rcl_ret_t on_call(std::string_view function);

  // The script, or the reason there is none (the file could not be read).
  const Script* script() const;
  const std::string& load_error() const { return load_error_; }

  // The state the queries answer from: the one of the latest node listing.
  const GraphState& current_state() const;

  // The fault hitting the call being answered (its null pointer or listing lengths), if any.
  const Fault* current_fault() const { return current_fault_; }

  // What the queries see: the current state with this process's nodes, rebuilt only when either changes.
  const GraphView& view();

  void add_local_node(const LocalNode& node);
  void remove_local_node(std::uint64_t id);

  std::mutex& mutex() { return mutex_; }

  void reset();

  // Reads the script and opens the call log, once (until reset); the caller holds mutex(). An
  // exception while reading is thrown again by every later call.
  void load();

 private:
  const Fault* fault_for(const std::string& function, std::uint64_t use) const;

  std::mutex mutex_;
  bool loaded_ = false;
  std::exception_ptr load_failure_;  // what loading the script threw, thrown again by every later call
  std::optional<Script> script_;
  std::string load_error_;
  std::map<std::string, std::uint64_t, std::less<>> uses_;
  const Fault* current_fault_ = nullptr;
  std::FILE* call_log_ = nullptr;
  std::vector<LocalNode> local_nodes_;
  std::unique_ptr<GraphView> view_;  // of view_state_, null when stale
  const GraphState* view_state_ = nullptr;
};

}  // namespace vellumor::rcl_lite::scripted
