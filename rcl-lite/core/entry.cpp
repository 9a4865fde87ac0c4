/*
 * Reports calls to the backend and turns failures into return codes with a message for the calling
 * thread. enter passes the backend's code on, note drops it, and code_of_exception translates
 * whatever exception was thrown.
 */
#include "entry.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "backend.hpp"
#include "error.hpp"

namespace vellumor::rcl_lite {

namespace {

// "function: what" into the error string, through a fixed buffer.
void set_error_of(std::string_view function, const char* what) noexcept {
  char text[512];
  const int length =
      std::snprintf(text, sizeof text, "%.*s: %s", static_cast<int>(function.size()), function.data(), what);
  // snprintf returns the length the whole text needed, so a 600-character result counts as the 511
  // characters that fit.
  const std::size_t written = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text - 1);
  set_error(std::string_view(text, written));
}

}  // namespace

rcl_ret_t enter(std::string_view function) {
  rcl_ret_t code = backend_on_call(function);
  if (code != RCL_RET_OK) set_error("injected failure of " + std::string(function));
  return code;
}

void note(std::string_view function) noexcept {
  try {
    (void)backend_on_call(function);
  } catch (...) {
    // Only reporting failed; the function itself can still answer.
  }
}

rcl_ret_t code_of_exception(std::string_view function) noexcept {
  try {
    // Rethrows the exception in flight to match its type; bad_alloc comes first because it is also
    // a std::exception.
    throw;
  } catch (const std::bad_alloc&) {
    set_error_of(function, "out of memory");
    return RCL_RET_BAD_ALLOC;
  } catch (const std::exception& error) {
    set_error_of(function, error.what());
  } catch (...) {
    set_error_of(function, "unknown exception");
  }
  return RCL_RET_ERROR;
}

}  // namespace vellumor::rcl_lite
