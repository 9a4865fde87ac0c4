/*
 * Copies C++ strings and endpoint records into C result structures, with storage from the caller's
 * allocator. Each builder sizes its output first, then duplicates strings into the slots one by
 * one. A failed copy makes the builder release the partly filled output as a whole, so the inner
 * helpers only report failure and undo nothing themselves.
 */
#include "fill.hpp"

#include "error.hpp"
#include "internal.hpp"

namespace vellumor::rcl_lite {

// The message is a literal, so reporting the failure needs no further memory.
rcl_ret_t graph_result_out_of_memory() {
  set_error("failed to allocate a graph query result");
  return RCL_RET_BAD_ALLOC;
}

namespace {

rcl_ret_t out_of_memory() { return graph_result_out_of_memory(); }

// Copies strings into an array already sized for them.
rcl_ret_t copy_strings(const std::vector<std::string>& strings, rcutils_string_array_t* array) {
  // A failure at index i leaves the earlier copies in the array; the caller's fini releases them
  // together with the array.
  for (std::size_t i = 0; i < strings.size(); ++i) {
    array->data[i] = duplicate(strings[i].data(), strings[i].size(), array->allocator);
    if (array->data[i] == nullptr) return out_of_memory();
  }
  return RCL_RET_OK;
}

rcl_ret_t copy_string(const std::string& text, const char** field, rcutils_allocator_t allocator) {
  *field = duplicate(text.data(), text.size(), allocator);
  return *field == nullptr ? out_of_memory() : RCL_RET_OK;
}

// The plain fields cannot fail and go first. If a later string cannot be copied, the earlier ones
// stay in info for fill_endpoints to release.
rcl_ret_t copy_endpoint(const EndpointRecord& record, rcutils_allocator_t allocator,
                        rmw_topic_endpoint_info_t* info) {
  info->topic_type_hash = record.topic_type_hash;
  info->endpoint_type = record.endpoint_type;
  for (std::size_t i = 0; i < record.gid.size(); ++i) info->endpoint_gid[i] = record.gid[i];
  info->qos_profile = record.qos;
  if (copy_string(record.node_name, &info->node_name, allocator) != RCL_RET_OK ||
      copy_string(record.node_namespace, &info->node_namespace, allocator) != RCL_RET_OK ||
      copy_string(record.topic_type, &info->topic_type, allocator) != RCL_RET_OK) {
    return RCL_RET_BAD_ALLOC;
  }
  return RCL_RET_OK;
}

}  // namespace

rcl_ret_t fill_string_array(const std::vector<std::string>& strings, rcutils_allocator_t allocator,
                            rcutils_string_array_t* out) {
  if (rcl_ret_t code = string_array_init(out, strings.size(), &allocator); code != RCL_RET_OK) return code;
  if (copy_strings(strings, out) != RCL_RET_OK) {
    (void)string_array_fini(out);
    *out = {};
    return RCL_RET_BAD_ALLOC;
  }
  return RCL_RET_OK;
}

rcl_ret_t fill_names_and_types(const std::vector<NameAndTypes>& entries, rcutils_allocator_t* allocator,
                               rmw_names_and_types_t* out) {
  if (rcl_ret_t code = names_and_types_init(out, entries.size(), allocator); code != RCL_RET_OK) return code;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    out->names.data[i] = duplicate(name.data(), name.size(), *allocator);
    // The order matters: types[i] must have its slots before copy_strings writes to them. All
    // three failures share one cleanup, which also drops the entries finished in earlier rounds.
    if (out->names.data[i] == nullptr ||
        string_array_init(&out->types[i], entries[i].types.size(), allocator) != RCL_RET_OK ||
        copy_strings(entries[i].types, &out->types[i]) != RCL_RET_OK) {
      (void)names_and_types_fini(out);
      *out = {};
      return out_of_memory();
    }
  }
  return RCL_RET_OK;
}

rcl_ret_t fill_endpoints(const std::vector<EndpointRecord>& endpoints, rcutils_allocator_t* allocator,
                         rmw_topic_endpoint_info_array_t* out) {
  if (rcl_ret_t code = endpoint_array_init(out, endpoints.size(), allocator); code != RCL_RET_OK) return code;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    // A failure at the third record also discards the first two, so a caller never receives a
    // partial list.
    if (copy_endpoint(endpoints[i], *allocator, &out->info_array[i]) != RCL_RET_OK) {
      (void)endpoint_array_fini(out, allocator);
      return out_of_memory();
    }
  }
  return RCL_RET_OK;
}

}  // namespace vellumor::rcl_lite
