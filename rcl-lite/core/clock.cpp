// Clocks: created and released; ROS time reads the system clock since simulated time is never on.
#include <ctime>

#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rcl/time.h"

namespace vellumor::rcl_lite {
namespace {

// Returns the time in nanoseconds: 2 s and 5 ns become 2000000005. The seconds are cast first so
// that the multiplication is done in the result's type. On failure *now is left untouched and only
// the code is returned, with no error string set.
rcl_ret_t read_clock(clockid_t id, rcl_time_point_value_t* now) {
  if (now == nullptr) return RCL_RET_INVALID_ARGUMENT;
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return RCL_RET_ERROR;
  *now = static_cast<rcl_time_point_value_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return RCL_RET_OK;
}

rcl_ret_t system_now(void*, rcl_time_point_value_t* now) { return read_clock(CLOCK_REALTIME, now); }
rcl_ret_t steady_now(void*, rcl_time_point_value_t* now) { return read_clock(CLOCK_MONOTONIC, now); }

}  // namespace
}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcl_ret_t rcl_clock_init(rcl_clock_type_t clock_type, rcl_clock_t* clock, rcl_allocator_t* allocator) {
  return guarded("rcl_clock_init", [&]() -> rcl_ret_t {
    // Checked before anything is written, so a rejected call leaves the clock as it was.
    if (clock == nullptr || !allocator_is_valid(allocator)) {
      set_error("clock or allocator is invalid");
      return RCL_RET_INVALID_ARGUMENT;
    }
    *clock = {};
    clock->type = clock_type;
    clock->allocator = *allocator;
    switch (clock_type) {
      // The clock was cleared above, so this type succeeds with get_now still null.
      case RCL_CLOCK_UNINITIALIZED: return RCL_RET_OK;
      case RCL_ROS_TIME:
      case RCL_SYSTEM_TIME: clock->get_now = system_now; return RCL_RET_OK;
      case RCL_STEADY_TIME: clock->get_now = steady_now; return RCL_RET_OK;
    }
    *clock = {};
    // Reached only by a value outside the enum, since each case returns; the clock is cleared
    // again so that it does not keep the bad type.
    set_error("unknown clock type");
    return RCL_RET_INVALID_ARGUMENT;
  });
}

// rcl_clock_init allocates nothing, so clearing the structure is the whole release, and a second
// call succeeds too.
rcl_ret_t rcl_clock_fini(rcl_clock_t* clock) {
  return guarded("rcl_clock_fini", [&]() -> rcl_ret_t {
    if (clock == nullptr) {
      set_error("clock is null");
      return RCL_RET_INVALID_ARGUMENT;
    }
    *clock = {};
    return RCL_RET_OK;
  });
}

}  // extern "C"
