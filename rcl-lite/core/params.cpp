// Parameter overrides (rcl-lite parses no --ros-args, so there are none) and their release.
#include "context.hpp"
#include "entry.hpp"
#include "error.hpp"
#include "internal.hpp"
#include "rcl/arguments.h"
#include "rcl_yaml_param_parser/parser.h"

namespace vellumor::rcl_lite {
namespace {

// Works for the array structs that keep their elements in a separate values block. That block goes
// first, because its pointer is read from the struct.
template <typename Array>
void release_array(Array* array, const rcutils_allocator_t& allocator) {
  if (array == nullptr) return;
  allocator.deallocate(array->values, allocator.state);
  allocator.deallocate(array, allocator.state);
}

// Releases whatever the variant points to, but not the variant itself, which lies inside the
// parameter_values block. Unset scalar pointers reach deallocate as null, so the allocator has to
// accept null, as free does.
void release_variant(rcl_variant_t* value, const rcutils_allocator_t& allocator) {
  allocator.deallocate(value->bool_value, allocator.state);
  allocator.deallocate(value->integer_value, allocator.state);
  allocator.deallocate(value->double_value, allocator.state);
  allocator.deallocate(value->string_value, allocator.state);
  release_array(value->byte_array_value, allocator);
  release_array(value->bool_array_value, allocator);
  release_array(value->integer_array_value, allocator);
  release_array(value->double_array_value, allocator);
  // The strings and their table are released with the allocator stored in the string array; the
  // struct around them goes back to the allocator passed in.
  if (value->string_array_value != nullptr) {
    (void)string_array_fini(value->string_array_value);
    allocator.deallocate(value->string_array_value, allocator.state);
  }
}

// parameter_names[i] and parameter_values[i] describe the same parameter. Either table may be null
// and is then skipped. The params struct is not freed, being an element of the caller's params
// block.
void release_node_params(rcl_node_params_t* params, const rcutils_allocator_t& allocator) {
  for (std::size_t i = 0; i < params->num_params; ++i) {
    if (params->parameter_names != nullptr) allocator.deallocate(params->parameter_names[i], allocator.state);
    if (params->parameter_values != nullptr) release_variant(&params->parameter_values[i], allocator);
  }
  // The tables go last, since the loop above reads its pointers from them.
  allocator.deallocate(params->parameter_names, allocator.state);
  allocator.deallocate(params->parameter_values, allocator.state);
}

}  // namespace
}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

rcl_arguments_t rcl_get_zero_initialized_arguments(void) { return {}; }

rcl_ret_t rcl_arguments_get_param_overrides(const rcl_arguments_t* arguments,
                                            rcl_params_t** parameter_overrides) {
  return guarded("rcl_arguments_get_param_overrides", [&]() -> rcl_ret_t {
    if (arguments == nullptr || arguments->impl == nullptr || parameter_overrides == nullptr) {
      set_error("arguments or output is invalid");
      return RCL_RET_INVALID_ARGUMENT;
    }
    // The output must arrive as null, so a set of overrides the caller still holds is refused, not
    // overwritten.
    if (*parameter_overrides != nullptr) {
      set_error("parameter overrides output is not null");
      return RCL_RET_INVALID_ARGUMENT;
    }
    // Success leaves the output null, which is how the caller learns that there are no overrides.
    return RCL_RET_OK;
  });
}

// Releases the whole tree, including params_st itself, so the caller's pointer dangles afterwards.
// With an invalid allocator it returns without freeing anything, and having no return value it
// cannot report that.
void rcl_yaml_node_struct_fini(rcl_params_t* params_st) {
  note("rcl_yaml_node_struct_fini");
  if (params_st == nullptr || !allocator_is_valid(&params_st->allocator)) return;
  // Copied out because the struct that holds the allocator is itself released with it at the end.
  rcutils_allocator_t allocator = params_st->allocator;
  for (std::size_t i = 0; i < params_st->num_nodes; ++i) {
    if (params_st->node_names != nullptr) allocator.deallocate(params_st->node_names[i], allocator.state);
    if (params_st->params != nullptr) release_node_params(&params_st->params[i], allocator);
  }
  allocator.deallocate(params_st->node_names, allocator.state);
  allocator.deallocate(params_st->params, allocator.state);
  allocator.deallocate(params_st, allocator.state);
}

}  // extern "C"
