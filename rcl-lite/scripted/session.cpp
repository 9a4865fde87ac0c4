/*
 * Keeps the script, the use counts and the local nodes for the whole process, and decides from
 * them what a query sees. on_call comes first for each use: it loads the script if needed, raises
 * the count and records the matching fault, which the query then reads back. The count of node
 * listings alone selects the graph state, so other queries between two listings see the same one.
 * view() merges that state with the local nodes and caches the result. on_call and reset lock the
 * mutex themselves; the other methods rely on the caller holding it.
 */
#include "session.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <variant>

#include "load_script.hpp"
#include "scripted.hpp"

namespace vellumor::rcl_lite::scripted {
namespace {

// One static object, so its address stays the same and view() can recognise it as an unchanged
// state.
const GraphState& empty_state() {
  static const GraphState state;
  return state;
}

constexpr std::string_view kNodeListing = "rcl_get_node_names_with_enclaves";

// What a fault's "throw" names, as the C++ library or a container would throw it.
[[noreturn]] void throw_exception(const std::string& which) {
  if (which == "bad_alloc") throw std::bad_alloc();
  throw std::out_of_range("injected out_of_range");
}

}  // namespace

// Never destroyed: a node finalised during the process's exit must still find it.
Session& Session::instance() {
  static Session* session = new Session;
  return *session;
}

void Session::load() {
  // Tested before loaded_, which is already true after a failed attempt and would otherwise let
  // later calls pass as if loading had worked.
  if (load_failure_) std::rethrow_exception(load_failure_);
  if (loaded_) return;
  loaded_ = true;
  if (const char* log = std::getenv("RCL_LITE_CALL_LOG"); log != nullptr && *log != '\0') {
    call_log_ = std::fopen(log, "w");
  }
  const char* path = std::getenv("RCL_LITE_SCRIPT");
  if (path == nullptr || *path == '\0') {
    script_ = Script{{GraphState{}}, {}, false};  // no script: an empty graph
    return;
  }
  std::variant<Script, std::string> loaded;
  try {
    loaded = load_script(path);
  } catch (...) {
    // Out of memory, most likely. Every later call fails the same way rather than play an empty
    // graph or parse again: parsing would meet the same limit, and unwinding a half-built document
    // needs memory of its own.
    load_failure_ = std::current_exception();
    throw;
  }
  if (auto* script = std::get_if<Script>(&loaded)) {
    script_ = std::move(*script);
  } else {
    // Unlike an exception, this does not make on_call fail: it goes on counting and logging
    // without faults, and create_backend reports the message.
    load_error_ = std::get<std::string>(loaded);
  }
}

// The first match in script order wins. With at = 2, a fault hits use 2 only, or uses 2, 3, 4 and
// so on if from_then_on is set.
const Fault* Session::fault_for(const std::string& function, std::uint64_t use) const {
  if (!script_) return nullptr;
  for (const Fault& fault : script_->faults) {
    bool hits = fault.from_then_on ? use >= fault.at : use == fault.at;
    if (fault.call == function && hits) return &fault;
  }
  return nullptr;
}

rcl_ret_t Session::on_call(std::string_view function) {
  std::lock_guard lock(mutex_);
  load();
  std::string name(function);
  std::uint64_t use = ++uses_[name];
  if (call_log_ != nullptr) {
    std::fprintf(call_log_, "%s\n", name.c_str());
    // Flushed per line, so the call is on record even if its fault throws or the process ends
    // abruptly.
    std::fflush(call_log_);
  }
  current_fault_ = fault_for(name, use);
  // An exception takes precedence over a return code in the same fault. A fault with neither gives
  // RCL_RET_OK here and takes effect when the query is answered.
  if (current_fault_ != nullptr && current_fault_->exception) throw_exception(*current_fault_->exception);
  return current_fault_ != nullptr && current_fault_->code ? *current_fault_->code : RCL_RET_OK;
}

const Script* Session::script() const { return script_ ? &*script_ : nullptr; }

const GraphState& Session::current_state() const {
  if (!script_) return empty_state();
  auto found = uses_.find(kNodeListing);
  std::uint64_t listings = found == uses_.end() ? 0 : found->second;
  // Before any listing and after the first one the index is 0. With three states, the fifth
  // listing gives index 4: looping plays state 4 % 3 = 1, otherwise it stays on the last, 2.
  std::size_t index = listings == 0 ? 0 : static_cast<std::size_t>(listings - 1);
  const std::size_t count = script_->states.size();
  return script_->states[script_->loop ? index % count : std::min(index, count - 1)];
}

const GraphView& Session::view() {
  const GraphState& state = current_state();
  // States are compared by address, which is enough because they do not move while the script is
  // loaded. A change of local nodes drops view_ instead.
  if (!view_ || view_state_ != &state) {
    bool first = script_ && script_->agent_first;
    view_ = std::make_unique<GraphView>(with_local_nodes(state, local_nodes_, first));
    view_state_ = &state;
  }
  return *view_;
}

void Session::add_local_node(const LocalNode& node) {
  local_nodes_.push_back(node);
  view_.reset();
}

void Session::remove_local_node(std::uint64_t id) {
  std::erase_if(local_nodes_, [id](const LocalNode& node) { return node.id == id; });
  view_.reset();
}

void Session::reset() {
  std::lock_guard lock(mutex_);
  if (call_log_ != nullptr) std::fclose(call_log_);
  call_log_ = nullptr;
  loaded_ = false;
  load_failure_ = nullptr;
  script_.reset();
  load_error_.clear();
  uses_.clear();
  // current_fault_ and view_state_ point into the script released above, so they are cleared under
  // the same lock.
  current_fault_ = nullptr;
  local_nodes_.clear();
  view_.reset();
  view_state_ = nullptr;
}

void reset_session() { Session::instance().reset(); }

}  // namespace vellumor::rcl_lite::scripted
