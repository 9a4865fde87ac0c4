#pragma once
// What every public function does first: tell the backend which function was called.

#include <string_view>

#include "rcl/types.h"

namespace vellumor::rcl_lite {

// RCL_RET_OK to proceed, or the injected code to return at once (with an error string set).
rcl_ret_t enter(std::string_view function);

// For functions that return no code: the call is reported, any injected code ignored.
void note(std::string_view function);

}  // namespace vellumor::rcl_lite
