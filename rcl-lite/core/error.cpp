// The thread-local error state: rcutils_set_error_state, rcutils_get_error_string and friends.
#include "error.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "rcutils/error_handling.h"

namespace vellumor::rcl_lite {
namespace {

struct ErrorState {
  rcutils_error_string_t text{};
  bool set = false;
};

thread_local ErrorState t_error;

void store(std::string_view message) {
  std::size_t n = std::min(message.size(), sizeof(t_error.text.str) - 1);
  std::memcpy(t_error.text.str, message.data(), n);
  t_error.text.str[n] = '\0';
  t_error.set = true;
}

}  // namespace

void set_error(std::string_view message) { store(message); }

}  // namespace vellumor::rcl_lite

using vellumor::rcl_lite::t_error;

extern "C" {

void rcutils_set_error_state(const char* error_string, const char* file, size_t line_number) {
  std::string message = error_string != nullptr ? error_string : "";
  if (file != nullptr) message += ", at " + std::string(file) + ":" + std::to_string(line_number);
  vellumor::rcl_lite::store(message);
}

rcutils_error_string_t rcutils_get_error_string(void) {
  if (t_error.set) return t_error.text;
  rcutils_error_string_t none{};
  std::snprintf(none.str, sizeof(none.str), "%s", "error not set");
  return none;
}

bool rcutils_error_is_set(void) { return t_error.set; }

void rcutils_reset_error(void) { t_error = {}; }

}  // extern "C"
