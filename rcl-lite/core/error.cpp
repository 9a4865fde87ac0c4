// The thread-local error state: rcutils_set_error_state, rcutils_get_error_string and friends.
#include "error.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "rcutils/error_handling.h"

namespace vellumor::rcl_lite {
namespace {

// The flag is kept apart from the text so that an empty message still counts as an error.
struct ErrorState {
  rcutils_error_string_t text{};
  bool set = false;
};

thread_local ErrorState t_error;

void store(std::string_view message) noexcept {
  // One byte is kept for the terminator, and a longer message is cut. Nothing is allocated, so
  // this also works when memory has run out.
  std::size_t n = std::min(message.size(), sizeof(t_error.text.str) - 1);
  std::memcpy(t_error.text.str, message.data(), n);
  t_error.text.str[n] = '\0';
  t_error.set = true;
}

}  // namespace

void set_error(std::string_view message) noexcept { store(message); }

}  // namespace vellumor::rcl_lite

using vellumor::rcl_lite::t_error;

extern "C" {

void rcutils_set_error_state(const char* error_string, const char* file, size_t line_number) {
  // Formatted in place: callers report failures, out of memory among them.
  char message[sizeof(t_error.text.str)];
  const char* text = error_string != nullptr ? error_string : "";
  const int length = file != nullptr
                         ? std::snprintf(message, sizeof message, "%s, at %s:%zu", text, file, line_number)
                         : std::snprintf(message, sizeof message, "%s", text);
  vellumor::rcl_lite::store(std::string_view(
      message, length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof message - 1)));
}

rcutils_error_string_t rcutils_get_error_string(void) {
  // Returned by value, so the caller's copy survives a later set or reset on this thread.
  if (t_error.set) return t_error.text;
  rcutils_error_string_t none{};
  std::snprintf(none.str, sizeof(none.str), "%s", "error not set");
  return none;
}

bool rcutils_error_is_set(void) { return t_error.set; }

void rcutils_reset_error(void) { t_error = {}; }

}  // extern "C"
