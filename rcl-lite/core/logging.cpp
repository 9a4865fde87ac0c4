// rcl_logging_configure and what it leaves behind: the process-wide "logging is configured".
#include "logging.hpp"

#include <atomic>

#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rcl/logging.h"

namespace vellumor::rcl_lite {
namespace {

std::atomic<bool> g_logging_configured{false};

rcl_ret_t invalid_argument(const char* message) {
  set_error(message);
  return RCL_RET_INVALID_ARGUMENT;
}

}  // namespace

bool logging_configured() { return g_logging_configured.load(); }

void forget_logging_configuration() { g_logging_configured.store(false); }

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcl_ret_t rcl_logging_configure(const rcl_arguments_t* global_args, const rcl_allocator_t* allocator) {
  return guarded("rcl_logging_configure", [&]() -> rcl_ret_t {
    if (global_args == nullptr || global_args->impl == nullptr)
      return invalid_argument("arguments are invalid");
    if (!allocator_is_valid(allocator)) return invalid_argument("allocator is invalid");
    // rcl-lite logs nothing; what stays is that nodes created from now on get /rosout.
    g_logging_configured.store(true);
    return RCL_RET_OK;
  });
}

}  // extern "C"
