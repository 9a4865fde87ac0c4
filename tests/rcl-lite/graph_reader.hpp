/*
 * Each query helper zero-initialises the C result, runs the query, copies the strings into C++
 * containers and releases the C storage, so the caller holds nothing that needs freeing. The
 * query's return code goes out through a pointer for the test to judge, while a failing release is
 * reported on the spot. gtest must be included before this header, because EXPECT_EQ is used
 * without an include here.
 */
#pragma once
// Reads the C results of the graph queries into plain values for comparisons.

#include <string>
#include <utility>
#include <vector>

#include "rcl/rcl.h"

namespace vellumor::rcl_lite::testing {

using NamesAndTypesList = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct NodeListing {
  std::vector<std::string> names;
  std::vector<std::string> namespaces;
  std::vector<std::string> enclaves;
  bool operator==(const NodeListing&) const = default;
};

// Copies array.size strings. Every data entry below that size must be a non-null C string, since a
// std::string is built from it; with size zero, data is not touched.
inline std::vector<std::string> strings_of(const rcutils_string_array_t& array) {
  std::vector<std::string> strings;
  for (size_t i = 0; i < array.size; ++i) strings.emplace_back(array.data[i]);
  return strings;
}

// The listing, or the code in `code` (and an empty listing).
inline NodeListing list_nodes(const rcl_node_t* node, rcl_ret_t* code) {
  rcutils_string_array_t names = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t namespaces = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t enclaves = rcutils_get_zero_initialized_string_array();
  *code = rcl_get_node_names_with_enclaves(node, rcl_get_default_allocator(), &names, &namespaces, &enclaves);
  // Each array is copied by its own size, so arrays of unequal length stay visible in the listing.
  // The copy must come before the releases below, which free the C strings.
  NodeListing listing{strings_of(names), strings_of(namespaces), strings_of(enclaves)};
  EXPECT_EQ(rcutils_string_array_fini(&names), RCUTILS_RET_OK);
  EXPECT_EQ(rcutils_string_array_fini(&namespaces), RCUTILS_RET_OK);
  EXPECT_EQ(rcutils_string_array_fini(&enclaves), RCUTILS_RET_OK);
  return listing;
}

// Converts and releases; a null names.data or types gives an empty list.
inline NamesAndTypesList take(rcl_names_and_types_t* result) {
  NamesAndTypesList list;
  if (result->names.data != nullptr && result->types != nullptr) {
    for (size_t i = 0; i < result->names.size; ++i) {
      list.emplace_back(result->names.data[i], strings_of(result->types[i]));
    }
  }
  // Runs on the empty-list path too, so a result with one null pointer is still handed back for
  // release.
  EXPECT_EQ(rmw_names_and_types_fini(result), RMW_RET_OK);
  return list;
}

inline NamesAndTypesList topics(const rcl_node_t* node, rcl_ret_t* code) {
  rcl_names_and_types_t result = rcl_get_zero_initialized_names_and_types();
  rcl_allocator_t allocator = rcl_get_default_allocator();
  *code = rcl_get_topic_names_and_types(node, &allocator, false, &result);
  return take(&result);
}

inline NamesAndTypesList publishers_of(const rcl_node_t* node, const char* name, const char* namespace_,
                                       rcl_ret_t* code) {
  rcl_names_and_types_t result = rcl_get_zero_initialized_names_and_types();
  rcl_allocator_t allocator = rcl_get_default_allocator();
  *code = rcl_get_publisher_names_and_types_by_node(node, &allocator, false, name, namespace_, &result);
  return take(&result);
}

}  // namespace vellumor::rcl_lite::testing
