#include "entry.hpp"

#include <string>

#include "backend.hpp"
#include "error.hpp"

namespace vellumor::rcl_lite {

rcl_ret_t enter(std::string_view function) {
  rcl_ret_t code = backend_on_call(function);
  if (code != RCL_RET_OK) set_error("injected failure of " + std::string(function));
  return code;
}

void note(std::string_view function) { (void)backend_on_call(function); }

}  // namespace vellumor::rcl_lite
