#pragma once
// What every public function does: tell the backend which function was called, and let no C++
// exception out into the C caller.

#include <string_view>

#include "rcl/types.h"

namespace vellumor::rcl_lite {

// RCL_RET_OK to proceed, or the injected code to return at once (with an error string set).
rcl_ret_t enter(std::string_view function);

// For functions that return no code: the call is reported, any injected code ignored. Never throws.
void note(std::string_view function) noexcept;

// The code for the exception being handled, with the error string set to the function's name and
// what went wrong: RCL_RET_BAD_ALLOC for std::bad_alloc, RCL_RET_ERROR for anything else. Allocates
// nothing, as memory may be what ran out. Call only inside a catch block.
rcl_ret_t code_of_exception(std::string_view function) noexcept;

// The whole of an entry point that returns a code: enter(function), then body(); an exception
// from either becomes code_of_exception(function).
template <class Body>
rcl_ret_t guarded(std::string_view function, Body&& body) noexcept {
  try {
    if (rcl_ret_t code = enter(function); code != RCL_RET_OK) return code;
    return body();
  } catch (...) {
    return code_of_exception(function);
  }
}

// The same for the fini functions, which release their argument even when a failure is injected,
// so that an injected failure never leaks.
template <class Release>
rcl_ret_t guarded_fini(std::string_view function, Release&& release) noexcept {
  try {
    const rcl_ret_t injected = enter(function);
    const rcl_ret_t released = release();
    return injected != RCL_RET_OK ? injected : released;
  } catch (...) {
    return code_of_exception(function);
  }
}

}  // namespace vellumor::rcl_lite
