// The client layer's context and node: the rcl calls of node creation in the
// order a ROS client library makes them, and their finalisation.
#include "ros/agent_node.hpp"

#include <rcl/allocator.h>
#include <rcl/arguments.h>
#include <rcl/context.h>
#include <rcl/error_handling.h>
#include <rcl/init.h>
#include <rcl/init_options.h>
#include <rcl/logging.h>
#include <rcl/node.h>
#include <rcl/node_options.h>
#include <rcl/time.h>
#include <rcl_yaml_param_parser/parser.h>
#include <rcutils/allocator.h>
#include <rcutils/error_handling.h>

#include <mutex>
#include <string>
#include <vector>

#include "ros/parameter_overrides.hpp"
#include "ros/result_arena.hpp"
#include "util/utf8.hpp"

namespace vellumor {

namespace {

// The process-wide context, and the mutex held around node creation,
// parameter reading and node finalisation on it.
struct SharedContext {
  explicit SharedContext(std::unique_ptr<rcl_context_t> ready) : context(std::move(ready)) {}
  SharedContext(const SharedContext&) = delete;
  SharedContext& operator=(const SharedContext&) = delete;
  // Runs only when the last holder lets go, which the process-wide cell never does.
  ~SharedContext() {
    if (rcl_shutdown(context.get()) != RCL_RET_OK) return;
    if (rcl_context_fini(context.get()) != RCL_RET_OK) rcutils_reset_error();
  }

  std::unique_ptr<rcl_context_t> context;
  std::mutex mutex;
};

// A failure inside the library's own initialisation: nothing sensible can
// follow, and the library's error string says more than its return code.
Unexpected<NodeError> library_error(SourceLocation where = SourceLocation::current()) {
  std::string message = repair_utf8(rcutils_get_error_string().str);
  rcutils_reset_error();
  return Unexpected{NodeError{InitialisationError{std::move(message), where}}};
}

// Serialises logging configuration across every context of the process.
std::mutex& logging_mutex() {
  static std::mutex mutex;
  return mutex;
}

// argv for rcl_init: copies of the process arguments and a closing null
// pointer; rcl keeps its own copies, so these live only through rcl_init.
struct ArgumentVector {
  std::vector<std::string> strings;
  std::vector<const char*> pointers;

  explicit ArgumentVector(std::span<const char* const> arguments) {
    for (const char* argument : arguments) strings.emplace_back(argument != nullptr ? argument : "");
    for (const std::string& argument : strings) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
  }
  [[nodiscard]] int count() const { return static_cast<int>(strings.size()); }
};

Result<std::shared_ptr<SharedContext>, NodeError> create_context(std::span<const char* const> arguments) {
  auto context = std::make_unique<rcl_context_t>(rcl_get_zero_initialized_context());
  rcl_allocator_t allocator = rcutils_get_default_allocator();

  rcl_init_options_t options = rcl_get_zero_initialized_init_options();
  if (rcl_init_options_init(&options, allocator) != RCL_RET_OK) return library_error();
  {
    ArgumentVector argv(arguments);
    if (rcl_init(argv.count(), argv.pointers.data(), &options, context.get()) != RCL_RET_OK) {
      return library_error();
    }
  }
  if (rcl_init_options_fini(&options) != RCL_RET_OK) return library_error();

  bool ready = rcl_context_is_valid(context.get());
  if (ready) {
    std::lock_guard lock(logging_mutex());
    ready = rcl_logging_configure(&context->global_arguments, &allocator) == RCL_RET_OK;
  }
  if (!ready) {
    // The allocation goes without a shutdown: the context never became usable.
    rcutils_reset_error();
    return Unexpected{NodeError{RclError{RCL_RET_ERROR}}};
  }
  return std::make_shared<SharedContext>(std::move(context));
}

// Created once per process, on first request, with its outcome kept for ever
// (deliberately never destroyed, so the context is never finalised).
const Result<std::shared_ptr<SharedContext>, NodeError>& process_context(
    std::span<const char* const> arguments) {
  static const auto* cell = new Result<std::shared_ptr<SharedContext>, NodeError>(create_context(arguments));
  return *cell;
}

// A client library failure handed back as a value; the library's error
// state is cleared so that the next failure starts afresh.
Unexpected<RclError> library_failure(rcl_ret_t code) {
  rcutils_reset_error();
  return Unexpected{RclError{code}};
}

}  // namespace

struct AgentNode::Impl {
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  explicit Impl(std::shared_ptr<SharedContext> shared) : context(std::move(shared)) {}

  ~Impl() {
    if (node) {
      std::lock_guard lock(context->mutex);
      if (rcl_node_fini(node.get()) != RCL_RET_OK) rcutils_reset_error();
    }
    if (clock && rcl_clock_fini(clock.get()) != RCL_RET_OK) rcutils_reset_error();
  }

  std::shared_ptr<SharedContext> context;
  std::unique_ptr<rcl_node_t> node;    // fixed address: the graph queries hold it
  std::unique_ptr<rcl_clock_t> clock;  // ROS time; its time source has simulated time off,
                                       // so attaching it to one makes no call
  ParameterTable parameters;
  ResultArena result_arena;
};

AgentNode::AgentNode(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AgentNode::AgentNode(AgentNode&&) noexcept = default;
AgentNode& AgentNode::operator=(AgentNode&&) noexcept = default;
AgentNode::~AgentNode() = default;

const rcl_node_s* AgentNode::handle() const { return impl_ ? impl_->node.get() : nullptr; }

ResultArena& AgentNode::result_arena() const {
  // A moved-from node has no impl; its queries still reach rcl, which refuses the null node.
  static ResultArena moved_from;
  return impl_ ? impl_->result_arena : moved_from;
}

namespace {

Status<RclError> init_node(AgentNode::Impl& impl, const std::string& name, const std::string& namespace_) {
  std::lock_guard lock(impl.context->mutex);
  auto node = std::make_unique<rcl_node_t>(rcl_get_zero_initialized_node());
  rcl_node_options_t options = rcl_node_get_default_options();
  rcl_ret_t ret =
      rcl_node_init(node.get(), name.c_str(), namespace_.c_str(), impl.context->context.get(), &options);
  if (ret != RCL_RET_OK) return library_failure(ret);  // the node allocation goes with `node`
  impl.node = std::move(node);
  return {};
}

Status<RclError> init_clock(AgentNode::Impl& impl) {
  auto clock = std::make_unique<rcl_clock_t>();
  rcl_allocator_t allocator = rcutils_get_default_allocator();
  rcl_ret_t ret = rcl_clock_init(RCL_ROS_TIME, clock.get(), &allocator);
  if (ret != RCL_RET_OK) return library_failure(ret);
  impl.clock = std::move(clock);
  return {};
}

Status<RclError> read_parameter_overrides(AgentNode::Impl& impl) {
  std::lock_guard lock(impl.context->mutex);
  rcl_params_t* overrides = nullptr;
  rcl_ret_t ret = rcl_arguments_get_param_overrides(&impl.context->context->global_arguments, &overrides);
  if (ret != RCL_RET_OK) return library_failure(ret);
  if (overrides == nullptr) return {};
  const char* fully_qualified_name = rcl_node_get_fully_qualified_name(impl.node.get());
  const char* name = rcl_node_get_name(impl.node.get());
  copy_parameter_overrides(*overrides, fully_qualified_name ? fully_qualified_name : "", name ? name : "",
                           impl.parameters);
  rcl_yaml_node_struct_fini(overrides);
  return {};
}

}  // namespace

std::string to_string(const NodeError& error) {
  if (const auto* rcl = std::get_if<RclError>(&error)) return to_string(*rcl);
  return std::get<InitialisationError>(error).message;
}

Failure to_failure(const NodeError& error) {
  if (const auto* rcl = std::get_if<RclError>(&error)) return Failure{to_string(*rcl), std::nullopt};
  const auto& initialisation = std::get<InitialisationError>(error);
  return Failure{initialisation.message, initialisation.where};
}

Result<AgentNode, NodeError> create_agent_node(std::string_view name, std::string_view namespace_,
                                               std::span<const char* const> arguments) {
  const auto& context = process_context(arguments);
  if (!context) return Unexpected{context.error()};
  // A NUL byte would silently cut the name short; argv never holds one.
  if (name.find('\0') != std::string_view::npos || namespace_.find('\0') != std::string_view::npos) {
    return Unexpected{NodeError{RclError{RCL_RET_INVALID_ARGUMENT}}};
  }

  auto impl = std::make_unique<AgentNode::Impl>(*context);
  // On a failure below, `impl` finalises whatever was already created.
  if (auto node = init_node(*impl, std::string(name), std::string(namespace_)); !node) {
    return Unexpected{NodeError{node.error()}};
  }
  if (auto clock = init_clock(*impl); !clock) return Unexpected{NodeError{clock.error()}};
  if (auto parameters = read_parameter_overrides(*impl); !parameters) {
    return Unexpected{NodeError{parameters.error()}};
  }
  return AgentNode(std::move(impl));
}

}  // namespace vellumor
