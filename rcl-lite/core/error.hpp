#pragma once
// rcl-lite's side of the thread-local error state behind rcutils_get_error_string.

#include <string_view>

namespace vellumor::rcl_lite {

// Sets this thread's error string to exactly message (no location), truncated to fit.
void set_error(std::string_view message) noexcept;

}  // namespace vellumor::rcl_lite
