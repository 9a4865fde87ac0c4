// The core: C structures and their release, the error state, argument checks, context and node life.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graph_reader.hpp"
#include "rcl/rcl.h"
#include "rcl_fixture.hpp"
#include "rcl_yaml_param_parser/parser.h"
#include "rcutils/strdup.h"

namespace vellumor::rcl_lite::testing {
namespace {

TEST(StringArray, InitGivesNullStringsAndFiniReleasesAndZeroes) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rcutils_string_array_t array = rcutils_get_zero_initialized_string_array();
  // The strings start out null, so the array may be released at any point while it is being
  // filled.
  ASSERT_EQ(rcutils_string_array_init(&array, 3, &allocator), RCUTILS_RET_OK);
  ASSERT_EQ(array.size, 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(array.data[i], nullptr);
  // Fills just the middle one, so fini meets null strings before and after a real one.
  array.data[1] = rcutils_strdup("one", allocator);
  EXPECT_EQ(rcutils_string_array_fini(&array), RCUTILS_RET_OK);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.size, 0u);
  EXPECT_EQ(rcutils_string_array_fini(&array), RCUTILS_RET_OK);  // nothing left to release
  EXPECT_EQ(rcutils_string_array_fini(nullptr), RCUTILS_RET_INVALID_ARGUMENT);
  // A zeroed allocator has no functions to call and must be refused before anything is allocated.
  rcutils_allocator_t invalid = rcutils_get_zero_initialized_allocator();
  EXPECT_EQ(rcutils_string_array_init(&array, 1, &invalid), RCUTILS_RET_INVALID_ARGUMENT);
}

// A result whose names.data or types pointer a middleware left null is still released completely
// (the sanitizer build checks that nothing leaks).
TEST(NamesAndTypes, FiniCopesWithNullPointers) {
  // Round 0 releases a complete result, round 1 one without names.data and round 2 one without
  // types.
  for (int which = 0; which < 3; ++which) {
    rcutils_allocator_t allocator = rcutils_get_default_allocator();
    rmw_names_and_types_t result = rmw_get_zero_initialized_names_and_types();
    ASSERT_EQ(rmw_names_and_types_init(&result, 2, &allocator), RMW_RET_OK);
    for (size_t i = 0; i < 2; ++i) {
      result.names.data[i] = rcutils_strdup("/topic", allocator);
      ASSERT_EQ(rcutils_string_array_init(&result.types[i], 1, &allocator), RCUTILS_RET_OK);
      result.types[i].data[0] = rcutils_strdup("pkg/msg/T", allocator);
    }
    if (which == 1) {
      // Releases the names properly first, as nobody could free them once the pointer is null.
      EXPECT_EQ(rcutils_string_array_fini(&result.names), RCUTILS_RET_OK);
      // Fini has set the size to 0 as well. It is put back so that the result still claims two
      // entries while its types are allocated.
      result.names.size = 2;  // data null, size kept
    }
    if (which == 2) {
      // Both the inner arrays and the block that holds them have to be freed by hand before the
      // pointer is dropped.
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(rcutils_string_array_fini(&result.types[i]), RCUTILS_RET_OK);
      allocator.deallocate(result.types, allocator.state);
      result.types = nullptr;
    }
    EXPECT_EQ(rmw_names_and_types_fini(&result), RMW_RET_OK);
    // Fini has to leave the structure as if it had never been filled, in all three rounds.
    EXPECT_EQ(rmw_names_and_types_check_zero(&result), RMW_RET_OK);
  }
}

TEST(EndpointArray, InitAndFini) {
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  rmw_topic_endpoint_info_array_t array = rmw_get_zero_initialized_topic_endpoint_info_array();
  ASSERT_EQ(rmw_topic_endpoint_info_array_init_with_size(&array, 2, &allocator), RMW_RET_OK);
  // Each element gets one string and keeps its others null, so fini meets partly filled elements.
  ASSERT_EQ(rmw_topic_endpoint_info_set_node_name(&array.info_array[0], "talker", &allocator), RMW_RET_OK);
  ASSERT_EQ(rmw_topic_endpoint_info_set_topic_type(&array.info_array[1], "pkg/msg/T", &allocator),
            RMW_RET_OK);
  const uint8_t gid[17] = {};
  EXPECT_EQ(rmw_topic_endpoint_info_set_gid(&array.info_array[0], gid, 17), RMW_RET_INVALID_ARGUMENT);
  // An array that holds data is not zero, and this is the check that tells a used output from a
  // clean one.
  EXPECT_EQ(rmw_topic_endpoint_info_array_check_zero(&array), RMW_RET_INVALID_ARGUMENT);
  EXPECT_EQ(rmw_topic_endpoint_info_array_fini(&array, &allocator), RMW_RET_OK);
  EXPECT_EQ(rmw_topic_endpoint_info_array_check_zero(&array), RMW_RET_OK);
  // The allocator is required even though the array has already been released and is empty.
  EXPECT_EQ(rmw_topic_endpoint_info_array_fini(&array, nullptr), RMW_RET_INVALID_ARGUMENT);
}

TEST(ErrorState, SetGetReset) {
  rcutils_reset_error();
  EXPECT_FALSE(rcutils_error_is_set());
  EXPECT_STREQ(rcutils_get_error_string().str, "error not set");
  rcutils_set_error_state("it broke", "file.c", 12);
  EXPECT_TRUE(rcutils_error_is_set());
  // The file and line are added after the message; without a file, as below, the message stands
  // alone.
  EXPECT_STREQ(rcutils_get_error_string().str, "it broke, at file.c:12");
  // A second error replaces the first without a reset in between.
  rcutils_set_error_state("bare", nullptr, 0);
  EXPECT_STREQ(rcutils_get_error_string().str, "bare");
  std::string long_message(5000, 'x');
  rcutils_set_error_state(long_message.c_str(), nullptr, 0);
  // Longer messages are cut, not refused: of 5000 characters 1023 remain, which with the closing
  // NUL makes 1024 bytes.
  EXPECT_EQ(std::string(rcutils_get_error_string().str), long_message.substr(0, 1023));
  rcutils_reset_error();
  EXPECT_FALSE(rcutils_error_is_set());
}

// Each of the nine queries, called with a node and an output that is clean or already holds data.
struct Query {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::function<rcl_ret_t(const rcl_node_t*, bool dirty)> call;
};

// Runs a query on an output that is zero or, when dirty, already holds one entry. The output is
// released whatever the query returned, so a refused call must leave the caller's data intact and
// releasable.
rcl_ret_t call_names_and_types(bool dirty, const std::function<rcl_ret_t(rcl_names_and_types_t*)>& query) {
  rcl_names_and_types_t out = rcl_get_zero_initialized_names_and_types();
  rcl_allocator_t allocator = rcl_get_default_allocator();
  if (dirty) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_EQ(rcl_names_and_types_init(&out, 1, &allocator), RCL_RET_OK);
  }
  rcl_ret_t code = query(&out);
  EXPECT_EQ(rcl_names_and_types_fini(&out), RCL_RET_OK);
  return code;
}

// The counterpart for endpoint lists, which need the allocator again when they are released.
rcl_ret_t call_endpoints(bool dirty,
                         const std::function<rcl_ret_t(rcl_topic_endpoint_info_array_t*)>& query) {
  rcl_topic_endpoint_info_array_t out = rcl_get_zero_initialized_topic_endpoint_info_array();
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  if (dirty) {
    EXPECT_EQ(rmw_topic_endpoint_info_array_init_with_size(&out, 1, &allocator), RMW_RET_OK);
  }
  rcl_ret_t code = query(&out);
  EXPECT_EQ(rmw_topic_endpoint_info_array_fini(&out, &allocator), RMW_RET_OK);
  return code;
}

// Only the enclaves, the last of the three outputs, are made dirty. A query that looked at the
// names alone would let this pass and lose the memory already held there.
rcl_ret_t call_listing(const rcl_node_t* node, bool dirty) {
  rcutils_string_array_t names = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t namespaces = rcutils_get_zero_initialized_string_array();
  rcutils_string_array_t enclaves = rcutils_get_zero_initialized_string_array();
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  if (dirty) {
    EXPECT_EQ(rcutils_string_array_init(&enclaves, 1, &allocator), RCUTILS_RET_OK);
  }
  rcl_ret_t code = rcl_get_node_names_with_enclaves(node, allocator, &names, &namespaces, &enclaves);
  // Runs after a refusal too; releasing an array that is still zero is accepted.
  for (auto* array : {&names, &namespaces, &enclaves})
    EXPECT_EQ(rcutils_string_array_fini(array), RCUTILS_RET_OK);
  return code;
}

// Brings queries with different parameters and outputs into one signature, so that a single test
// can check them all. Node and topic arguments are fixed to ones for which a clean call succeeds.
const Query kQueries[] = {
    {"node_names", call_listing},
    {"publishers_by_node",
     [](const rcl_node_t* node, bool dirty) {
       // The inner function refers to node by reference, which is fine as it is called before
       // call_names_and_types returns.
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         return rcl_get_publisher_names_and_types_by_node(node, &a, false, "tarnwick", "/_discovery", out);
       });
     }},
    {"subscribers_by_node",
     [](const rcl_node_t* node, bool dirty) {
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         return rcl_get_subscriber_names_and_types_by_node(node, &a, false, "tarnwick", "/_discovery", out);
       });
     }},
    {"services_by_node",
     [](const rcl_node_t* node, bool dirty) {
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         return rcl_get_service_names_and_types_by_node(node, &a, "tarnwick", "/_discovery", out);
       });
     }},
    {"clients_by_node",
     [](const rcl_node_t* node, bool dirty) {
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         return rcl_get_client_names_and_types_by_node(node, &a, "tarnwick", "/_discovery", out);
       });
     }},
    {"topics",
     [](const rcl_node_t* node, bool dirty) {
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         // The false is rcl's no_demangle, so names are wanted in their ROS form and not as the
         // middleware spells them.
         return rcl_get_topic_names_and_types(node, &a, false, out);
       });
     }},
    {"services",
     [](const rcl_node_t* node, bool dirty) {
       return call_names_and_types(dirty, [&](rcl_names_and_types_t* out) {
         rcl_allocator_t a = rcl_get_default_allocator();
         return rcl_get_service_names_and_types(node, &a, out);
       });
     }},
    {"publishers_info",
     [](const rcl_node_t* node, bool dirty) {
       return call_endpoints(dirty, [&](rcl_topic_endpoint_info_array_t* out) {
         rcutils_allocator_t a = rcutils_get_default_allocator();
         // Here the false is no_mangle: /rosout is given as a ROS name and is translated for the
         // middleware.
         return rcl_get_publishers_info_by_topic(node, &a, "/rosout", false, out);
       });
     }},
    {"subscriptions_info",
     [](const rcl_node_t* node, bool dirty) {
       return call_endpoints(dirty, [&](rcl_topic_endpoint_info_array_t* out) {
         rcutils_allocator_t a = rcutils_get_default_allocator();
         return rcl_get_subscriptions_info_by_topic(node, &a, "/rosout", false, out);
       });
     }},
};

// Takes the parameter through the interface class, since ScriptedGraph is already a test fixture
// and TestWithParam would bring in a second one.
class QueryArguments : public ScriptedGraph, public ::testing::WithParamInterface<Query> {};

TEST_P(QueryArguments, AreChecked) {
  ASSERT_EQ(init_node(), RCL_RET_OK);
  // Comes first to show that the query works here, so the refusals that follow come from the one
  // thing changed in each call.
  EXPECT_EQ(GetParam().call(&node_, false), RCL_RET_OK) << error_string();
  EXPECT_EQ(GetParam().call(&node_, true), RCL_RET_INVALID_ARGUMENT);
  // A zeroed node and a null pointer give the same code.
  rcl_node_t zero = rcl_get_zero_initialized_node();
  EXPECT_EQ(GetParam().call(&zero, false), RCL_RET_NODE_INVALID);
  EXPECT_EQ(GetParam().call(nullptr, false), RCL_RET_NODE_INVALID);
  // Has to come last, because the context cannot be brought back and the node is of no use after
  // it.
  ASSERT_EQ(rcl_shutdown(&context_), RCL_RET_OK);
  EXPECT_EQ(GetParam().call(&node_, false), RCL_RET_NODE_INVALID);  // its context is shut down
}

INSTANTIATE_TEST_SUITE_P(Nine, QueryArguments, ::testing::ValuesIn(kQueries),
                         [](const auto& row) { return std::string(row.param.name); });

using Lifecycle = ScriptedGraph;

TEST_F(Lifecycle, ContextAndNodeStates) {
  rcl_node_options_t options = rcl_node_get_default_options();
  // The context is still zero, so a node cannot be created on it.
  EXPECT_EQ(rcl_node_init(&node_, "n", "/", &context_, &options), RCL_RET_NOT_INIT);
  EXPECT_FALSE(rcl_context_is_valid(&context_));
  ASSERT_EQ(init_context(), RCL_RET_OK);
  EXPECT_TRUE(rcl_context_is_valid(&context_));
  EXPECT_NE(context_.global_arguments.impl, nullptr);
  EXPECT_EQ(init_context(), RCL_RET_ALREADY_INIT);
  // The namespace is given without a slash and gets one, so the full name becomes /ns/n.
  ASSERT_EQ(rcl_node_init(&node_, "n", "ns", &context_, &options), RCL_RET_OK);
  EXPECT_TRUE(rcl_node_is_valid(&node_));
  EXPECT_STREQ(rcl_node_get_fully_qualified_name(&node_), "/ns/n");
  EXPECT_EQ(rcl_node_init(&node_, "n", "/", &context_, &options), RCL_RET_ALREADY_INIT);
  EXPECT_EQ(rcl_context_fini(&context_), RCL_RET_INVALID_ARGUMENT);  // still valid
  // Shutting down has to come before rcl_context_fini, which refuses a context that is still
  // valid.
  ASSERT_EQ(rcl_shutdown(&context_), RCL_RET_OK);
  // The node itself has not been touched; its validity follows that of its context.
  EXPECT_FALSE(rcl_node_is_valid(&node_));
  EXPECT_EQ(rcl_shutdown(&context_), RCL_RET_ALREADY_SHUTDOWN);
  EXPECT_EQ(rcl_context_fini(&context_), RCL_RET_OK);
  EXPECT_EQ(rcl_node_fini(&node_), RCL_RET_OK);  // after its context: still released cleanly
  // After its release the node has no name left to return.
  EXPECT_EQ(rcl_node_get_name(&node_), nullptr);
}

TEST_F(Lifecycle, InitChecksItsArguments) {
  rcl_init_options_t options = rcl_get_zero_initialized_init_options();
  // The closing null lets the same array serve as a valid list of one argument and, with a count
  // of 2, as one with a null entry.
  const char* argv[] = {"agent", nullptr};
  EXPECT_EQ(rcl_init(1, argv, &options, &context_), RCL_RET_INVALID_ARGUMENT);  // options not initialised
  ASSERT_EQ(rcl_init_options_init(&options, rcl_get_default_allocator()), RCL_RET_OK);
  // Initialising the options twice is refused, since the first contents would be lost.
  EXPECT_EQ(rcl_init_options_init(&options, rcl_get_default_allocator()), RCL_RET_ALREADY_INIT);
  EXPECT_EQ(rcl_init(2, argv, &options, &context_), RCL_RET_INVALID_ARGUMENT);  // argv[1] is null
  EXPECT_EQ(rcl_init(1, nullptr, &options, &context_), RCL_RET_INVALID_ARGUMENT);
  EXPECT_EQ(rcl_init(1, argv, &options, nullptr), RCL_RET_INVALID_ARGUMENT);
  // No arguments at all are allowed, so a null list is an error only when the count is not 0.
  // Success here also shows that the refused calls above did not leave the context half
  // initialised.
  EXPECT_EQ(rcl_init(0, nullptr, &options, &context_), RCL_RET_OK);
  EXPECT_EQ(rcl_init_options_fini(&options), RCL_RET_OK);
  // The first call returned the options to zero, so a second one finds nothing to release and
  // reports it, unlike rcutils_string_array_fini.
  EXPECT_EQ(rcl_init_options_fini(&options), RCL_RET_INVALID_ARGUMENT);
}

TEST_F(Lifecycle, LoggingClockAndParameterOverrides) {
  ASSERT_EQ(init_node(), RCL_RET_OK);
  rcl_allocator_t allocator = rcl_get_default_allocator();
  EXPECT_EQ(rcl_logging_configure(&context_.global_arguments, &allocator), RCL_RET_OK);
  EXPECT_EQ(rcl_logging_configure(nullptr, &allocator), RCL_RET_INVALID_ARGUMENT);

  rcl_clock_t clock{};
  ASSERT_EQ(rcl_clock_init(RCL_ROS_TIME, &clock, &allocator), RCL_RET_OK);
  EXPECT_EQ(clock.type, RCL_ROS_TIME);
  rcl_time_point_value_t now = 0;
  // Reads the time through the function and data stored in the clock, which rcl_clock_init has to
  // have filled in.
  EXPECT_EQ(clock.get_now(clock.data, &now), RCL_RET_OK);
  // The value started at 0, so anything greater was written by the clock.
  EXPECT_GT(now, 0);
  EXPECT_EQ(rcl_clock_fini(&clock), RCL_RET_OK);
  EXPECT_EQ(rcl_clock_init(RCL_ROS_TIME, nullptr, &allocator), RCL_RET_INVALID_ARGUMENT);

  // Must be null on entry: the call stores a pointer here and refuses to overwrite one that is
  // already set.
  rcl_params_t* overrides = nullptr;
  EXPECT_EQ(rcl_arguments_get_param_overrides(&context_.global_arguments, &overrides), RCL_RET_OK);
  EXPECT_EQ(overrides, nullptr);  // rcl-lite reads no --ros-args
  rcl_params_t not_null{};
  // An object on the stack serves as the pointer already in place. The call is refused, so nothing
  // takes it over or tries to free it.
  overrides = &not_null;
  EXPECT_EQ(rcl_arguments_get_param_overrides(&context_.global_arguments, &overrides),
            RCL_RET_INVALID_ARGUMENT);
  // Accepts null, so a caller may release the overrides without asking whether there were any.
  // Returning without a crash is the whole check.
  rcl_yaml_node_struct_fini(nullptr);
}

}  // namespace
}  // namespace vellumor::rcl_lite::testing
