// Init options, rcl_init, shutdown and the context.
#include <atomic>
#include <cstdlib>
#include <variant>

#include "context.hpp"
#include "domain_id.hpp"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rcl/init.h"
#include "rcutils/error_handling.h"

namespace vellumor::rcl_lite {
namespace {

// Starts at 1 because rcl_shutdown uses 0 for a context without a live instance. Atomic, so that
// threads initialising different contexts draw different ids.
std::atomic<std::uint64_t> g_next_instance_id{1};

rcl_ret_t invalid_argument(const char* message) {
  set_error(message);
  return RCL_RET_INVALID_ARGUMENT;
}

rcl_ret_t check_init_arguments(int argc, char const* const* argv, const rcl_init_options_t* options,
                               const rcl_context_t* context) {
  // A null argv is accepted when argc is 0. With argc 2 and argv {"a", null}, the loop below
  // refuses the call at index 1.
  if (argc < 0 || (argc > 0 && argv == nullptr)) return invalid_argument("argc and argv do not match");
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) return invalid_argument("argv holds a null pointer");
  }
  if (options == nullptr || options->impl == nullptr)
    return invalid_argument("init options are not initialized");
  if (context == nullptr) return invalid_argument("context is null");
  // A context that was shut down keeps its impl, so it also lands here until rcl_context_fini
  // clears it.
  if (context->impl != nullptr) {
    set_error("context is already initialized");
    return RCL_RET_ALREADY_INIT;
  }
  return RCL_RET_OK;
}

}  // namespace

// Gives an empty pointer for a null, uninitialised or shut down context. Otherwise the caller
// shares ownership, so its graph outlives a later rcl_context_fini.
std::shared_ptr<Graph> graph_of(const rcl_context_t* context) {
  if (context == nullptr || context->impl == nullptr || !context->impl->valid) return nullptr;
  return context->impl->graph;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcl_init_options_t rcl_get_zero_initialized_init_options(void) {
  note("rcl_get_zero_initialized_init_options");
  return {};
}

rcl_ret_t rcl_init_options_init(rcl_init_options_t* init_options, rcl_allocator_t allocator) {
  return guarded("rcl_init_options_init", [&]() -> rcl_ret_t {
    if (init_options == nullptr) return invalid_argument("init options are null");
    if (init_options->impl != nullptr) {
      set_error("init options are already initialized");
      return RCL_RET_ALREADY_INIT;
    }
    if (!allocator_is_valid(&allocator)) return invalid_argument("allocator is invalid");
    // Made with new, so rcl_init_options_fini must use delete. If new throws, guarded returns
    // RCL_RET_BAD_ALLOC and impl stays null.
    init_options->impl = new rcl_init_options_impl_s{allocator};
    return RCL_RET_OK;
  });
}

rcl_ret_t rcl_init_options_fini(rcl_init_options_t* init_options) {
  return guarded("rcl_init_options_fini", [&]() -> rcl_ret_t {
    if (init_options == nullptr || init_options->impl == nullptr) {
      return invalid_argument("init options are not initialized");
    }
    delete init_options->impl;
    // Clearing the pointer makes a second fini return an error instead of deleting twice, and lets
    // the options be initialised again.
    init_options->impl = nullptr;
    return RCL_RET_OK;
  });
}

rcl_context_t rcl_get_zero_initialized_context(void) {
  note("rcl_get_zero_initialized_context");
  return {};
}

rcl_ret_t rcl_init(int argc, char const* const* argv, const rcl_init_options_t* options,
                   rcl_context_t* context) {
  return guarded("rcl_init", [&]() -> rcl_ret_t {
    if (rcl_ret_t code = check_init_arguments(argc, argv, options, context); code != RCL_RET_OK) return code;

    auto domain_id = parse_domain_id(std::getenv("ROS_DOMAIN_ID"));
    // The result holds either an error message or the number, so the message case must leave
    // before std::get reads the number below.
    if (const auto* message = std::get_if<std::string>(&domain_id)) {
      set_error(*message);
      return RCL_RET_ERROR;
    }
    BackendConfig config;
    config.domain_id = std::get<std::size_t>(domain_id);

    // Kept local until the backend is running: a failed start destroys it and leaves the context
    // as it was.
    auto graph = std::make_shared<Graph>();
    rcutils_reset_error();  // so that a backend failing without a message is noticed
    // RCL_RET_OK without a backend also counts as failure and becomes RCL_RET_ERROR. A message set
    // by the backend is kept; the general one only fills a gap.
    if (rcl_ret_t code = create_backend(config, &graph->backend); code != RCL_RET_OK || !graph->backend) {
      if (!rcutils_error_is_set()) set_error("the graph backend failed to start");
      return code != RCL_RET_OK ? code : RCL_RET_ERROR;
    }

    auto* arguments = new rcl_arguments_impl_s{};
    arguments->arguments.assign(argv, argv + argc);
    context->global_arguments.impl = arguments;
    context->impl = new rcl_context_impl_s{std::move(graph), config.domain_id, true};
    context->instance_id = g_next_instance_id++;
    return RCL_RET_OK;
  });
}

rcl_ret_t rcl_shutdown(rcl_context_t* context) {
  return guarded("rcl_shutdown", [&]() -> rcl_ret_t {
    if (context == nullptr || context->impl == nullptr) return invalid_argument("context is not initialized");
    if (!context->impl->valid) {
      set_error("context is already shut down");
      return RCL_RET_ALREADY_SHUTDOWN;
    }
    // Only marks the context: graph_of now returns empty, while impl stays allocated until
    // rcl_context_fini. This is how a second shutdown is told apart from a context never
    // initialised.
    context->impl->valid = false;
    context->instance_id = 0;
    return RCL_RET_OK;
  });
}

rcl_ret_t rcl_context_fini(rcl_context_t* context) {
  return guarded("rcl_context_fini", [&]() -> rcl_ret_t {
    if (context == nullptr) return invalid_argument("context is null");
    // A zero-initialised context is accepted, so finalising twice is harmless: the first call
    // resets the context to that state.
    if (context->impl == nullptr) return RCL_RET_OK;
    if (context->impl->valid) return invalid_argument("context is still valid: shut it down first");
    delete context->global_arguments.impl;
    delete context->impl;
    *context = {};
    return RCL_RET_OK;
  });
}

bool rcl_context_is_valid(const rcl_context_t* context) {
  // guarded returns a code, so the answer travels as one and is compared afterwards. An injected
  // failure or an exception therefore reads as false.
  return guarded("rcl_context_is_valid", [&] { return graph_of(context) ? RCL_RET_OK : RCL_RET_NOT_INIT; }) ==
         RCL_RET_OK;
}

}  // extern "C"
