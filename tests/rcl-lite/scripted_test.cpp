// The scripted graph: states, this process's node, faults, strings and QoS numbers, script errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graph_reader.hpp"
#include "rcl_fixture.hpp"

namespace vellumor::rcl_lite::testing {
namespace {

using Scripted = ScriptedGraph;

// Seconds and nanoseconds together make 9223372036854775807 ns, which is 2^63 - 1, the largest
// signed 64-bit count of nanoseconds.
constexpr rmw_time_t kInfinite{9223372036, 854775807};

// The null check is needed besides the size, because an injected fault can give a null info_array
// with a size of 2. The copies are shallow: node_name in an entry still points into the array's
// memory, so it must be read before the array is released.
std::vector<rmw_topic_endpoint_info_t> copy_out(const rcl_topic_endpoint_info_array_t& array) {
  std::vector<rmw_topic_endpoint_info_t> entries;
  for (size_t i = 0; array.info_array != nullptr && i < array.size; ++i)
    entries.push_back(array.info_array[i]);
  return entries;
}

// Calls the endpoint query; checks and releases the array. Strings in the entries are gone afterwards.
struct EndpointResult {
  rcl_ret_t code;
  size_t size;
  // Kept apart from size, since the two can disagree under a fault.
  bool info_array_null;
  std::vector<std::string> node_names;
  std::vector<rmw_qos_profile_t> qos;
  // Recorded instead of checked, so that a test can expect a failing release.
  rmw_ret_t fini_code;
};

// Records what the query answered without judging the code, so both good and faulty answers pass
// through here. Every call makes one query and one release, which lets a script aim a fault at the
// second release by counting calls of this function.
EndpointResult publishers_info(const rcl_node_t* node, const char* topic) {
  rcl_topic_endpoint_info_array_t array = rcl_get_zero_initialized_topic_endpoint_info_array();
  rcutils_allocator_t allocator = rcutils_get_default_allocator();
  EndpointResult result{};
  result.code = rcl_get_publishers_info_by_topic(node, &allocator, topic, false, &array);
  result.size = array.size;
  result.info_array_null = array.info_array == nullptr;
  for (const auto& entry : copy_out(array)) {
    // Makes a std::string of its own here, because the fini below frees the name. The QoS profile
    // is kept by value.
    result.node_names.emplace_back(entry.node_name);
    result.qos.push_back(entry.qos_profile);
  }
  result.fini_code = rmw_topic_endpoint_info_array_fini(&array, &allocator);
  // Holds even when the release reports an error: the array must be freed and its pointer cleared
  // whatever code comes back.
  EXPECT_EQ(array.info_array, nullptr);
  return result;
}

// Compares the fields as they are, without carrying nanoseconds into seconds, so {0, 1000000000}
// and {1, 0} count as different.
bool same_time(rmw_time_t a, rmw_time_t b) { return a.sec == b.sec && a.nsec == b.nsec; }

// init_node configures logging and uses the default node options, which is what gives the node its
// /rosout publisher. With no script set, that publisher is the whole graph, so each query can be
// compared exactly.
TEST_F(Scripted, WithoutScriptTheGraphHoldsOnlyTheAgentWithRosout) {
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  EXPECT_EQ(list_nodes(&node_, &code), (NodeListing{{"tarnwick"}, {"/_discovery"}, {"/"}}));
  EXPECT_EQ(topics(&node_, &code), (NamesAndTypesList{{"/rosout", {"rcl_interfaces/msg/Log"}}}));
  EXPECT_EQ(publishers_of(&node_, "tarnwick", "/_discovery", &code),
            (NamesAndTypesList{{"/rosout", {"rcl_interfaces/msg/Log"}}}));
  EndpointResult rosout = publishers_info(&node_, "/rosout");
  ASSERT_EQ(rosout.code, RCL_RET_OK);
  ASSERT_EQ(rosout.node_names, std::vector<std::string>{"tarnwick"});
  // Index 0 exists because the assertion above found one node name, and publishers_info adds a
  // name and a profile together for each entry.
  const rmw_qos_profile_t& qos = rosout.qos[0];
  EXPECT_EQ(qos.history, 1);
  EXPECT_EQ(qos.depth, 1000u);
  EXPECT_EQ(qos.reliability, 1);
  EXPECT_EQ(qos.durability, 1);
  EXPECT_TRUE(same_time(qos.deadline, kInfinite));
  EXPECT_TRUE(same_time(qos.lifespan, {10, 0}));
  EXPECT_EQ(qos.liveliness, 1);
  EXPECT_TRUE(same_time(qos.liveliness_lease_duration, kInfinite));
  EXPECT_EQ(publishers_info(&node_, "/unknown").size, 0u);  // unknown topic: empty, not an error
}

// As in real rcl, a node gets /rosout only when its options ask for it and logging is configured.
struct RosoutCase {
  // Becomes the test's name suffix in the table below, so it may hold only characters gtest
  // accepts there.
  const char* name;
  bool configure_logging, enable_rosout, has_rosout;
};

class RosoutOnRequest : public ScriptedGraph, public ::testing::WithParamInterface<RosoutCase> {};

// Takes the steps of init_node one by one, since that helper always configures logging and always
// uses the default options. The by-node query, the topic list and the endpoint query must all
// agree on whether /rosout is there.
TEST_P(RosoutOnRequest, OnlyWhenAskedForAndLoggingConfigured) {
  ASSERT_EQ(init_context(), RCL_RET_OK) << error_string();
  const rcl_allocator_t allocator = rcl_get_default_allocator();
  if (GetParam().configure_logging) {
    ASSERT_EQ(rcl_logging_configure(&context_.global_arguments, &allocator), RCL_RET_OK);
  }
  rcl_node_options_t options = rcl_node_get_default_options();
  // Set explicitly in both directions, so the rows do not depend on the default value of the
  // option.
  options.enable_rosout = GetParam().enable_rosout;
  ASSERT_EQ(rcl_node_init(&node_, "tarnwick", "/", &context_, &options), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  const NamesAndTypesList rosout = GetParam().has_rosout
                                       ? NamesAndTypesList{{"/rosout", {"rcl_interfaces/msg/Log"}}}
                                       : NamesAndTypesList{};
  // A node without publishers is still found, and its answer is an empty list.
  EXPECT_EQ(publishers_of(&node_, "tarnwick", "/", &code), rosout);
  EXPECT_EQ(topics(&node_, &code), rosout);
  EXPECT_EQ(publishers_info(&node_, "/rosout").node_names.size(), GetParam().has_rosout ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Scripted, RosoutOnRequest,
                         ::testing::Values(RosoutCase{"Asked", true, true, true},
                                           RosoutCase{"TurnedOff", true, false, false},
                                           RosoutCase{"LoggingNotConfigured", false, true, false}),
                         [](const ::testing::TestParamInfo<RosoutCase>& param) {
                           return std::string(param.param.name);
                         });

// Only list_nodes moves the script on. The other queries answer from the state that the latest
// listing showed, so a caller that lists nodes first and then asks about each one sees a
// consistent graph.
TEST_F(Scripted, EachListingStepsToTheNextStateAndTheLastRepeats) {
  use_script(R"({"states": [
    {"nodes": ["/talker"], "topics": [{"name": "/chatter", "publishers": [{"node": "talker", "type": "std_msgs/msg/String"}]}]},
    {"nodes": ["/talker", "/demo/listener"], "services": [["/add", ["example_interfaces/srv/AddTwoInts"]]]},
    {"nodes": []}
  ]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  const std::vector<std::string> agent{"tarnwick"};

  // init_node makes no listing, so this first one shows the first state. The scripted nodes come
  // before this process's own node.
  EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{"talker", "tarnwick"}));
  // The node is given only as a bare name; its publisher comes from the topic entry that names it.
  // The topic entry has no list of types either, and the type comes from the publisher.
  EXPECT_EQ(publishers_of(&node_, "talker", "/", &code),
            (NamesAndTypesList{{"/chatter", {"std_msgs/msg/String"}}}));
  EXPECT_EQ(topics(&node_, &code), (NamesAndTypesList{{"/chatter", {"std_msgs/msg/String"}},
                                                      {"/rosout", {"rcl_interfaces/msg/Log"}}}));

  // Steps to the second state. Namespaces and enclaves line up with the names by index, so
  // listener is in /demo.
  NodeListing second = list_nodes(&node_, &code);
  EXPECT_EQ(second, (NodeListing{
                        {"talker", "listener", "tarnwick"}, {"/", "/demo", "/_discovery"}, {"/", "/", "/"}}));
  EXPECT_EQ(publishers_of(&node_, "talker", "/", &code), NamesAndTypesList{});  // no topics in this state
  // Tells an empty answer for a known node from a failed query, since both give an empty list.
  EXPECT_EQ(code, RCL_RET_OK);

  // The third state has no scripted nodes and is the last, so listing again stays there. talker is
  // now unknown and the by-node query fails, unlike in the second state, where it was known but
  // had no topics.
  for (int repeat = 0; repeat < 2; ++repeat) {
    EXPECT_EQ(list_nodes(&node_, &code).names, agent);
    publishers_of(&node_, "talker", "/", &code);
    EXPECT_EQ(code, RCL_RET_NODE_NAME_NON_EXISTENT);
  }
}

// With two states and loop set, listings 1 to 5 show a, b, a, b, a. The sixth is b again, now with
// the added node, and the seventh is a after that node has gone.
TEST_F(Scripted, LoopStartsAgainFromTheFirstStateAndNewNodesAreMerged) {
  use_script(R"({"loop": true, "states": [{"nodes": ["/a"]}, {"nodes": ["/b"]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  for (const char* name : {"a", "b", "a", "b", "a"}) {
    EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{name, "tarnwick"}));
  }
  // A node this process adds or removes shows in the next answer, though the state is the same.
  rcl_node_t other = rcl_get_zero_initialized_node();
  rcl_node_options_t options = rcl_node_get_default_options();
  ASSERT_EQ(rcl_node_init(&other, "other", "/", &context_, &options), RCL_RET_OK) << error_string();
  EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{"b", "tarnwick", "other"}));
  // The fixture finalises only node_, so this second node has to be finalised here, while the
  // context is still valid.
  ASSERT_EQ(rcl_node_fini(&other), RCL_RET_OK);
  EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{"a", "tarnwick"}));
}

// Guards against sorting or merging on the way out: a client must cope with answers in any order
// and with the same topic twice, so the script has to be able to produce them.
TEST_F(Scripted, AnswersKeepTheScriptedOrderAndRepeats) {
  use_script(
      R"({"agent_first": true, "nodes": [{"name": "b", "subscribers": [["/z", ["t/msg/Z", "t/msg/A"]], ["/a", []], ["/z", ["t/msg/Z"]]]}],
                 "topics": [{"name": "/rosout", "types": ["rcl_interfaces/msg/Log"], "publishers": [{"node": "b"}]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{"tarnwick", "b"}));
  rcl_names_and_types_t result = rcl_get_zero_initialized_names_and_types();
  rcl_allocator_t allocator = rcl_get_default_allocator();
  // Called directly because graph_reader.hpp has a by-node helper for publishers only; take then
  // converts and releases the result.
  ASSERT_EQ(rcl_get_subscriber_names_and_types_by_node(&node_, &allocator, false, "b", "/", &result),
            RCL_RET_OK);
  // The two /z entries stay separate with their own types, /a keeps an empty type list, and /z
  // stays ahead of /a.
  EXPECT_EQ(take(&result),
            (NamesAndTypesList{{"/z", {"t/msg/Z", "t/msg/A"}}, {"/a", {}}, {"/z", {"t/msg/Z"}}}));
  // The agent's /rosout publisher joins the scripted topic, first as asked.
  EXPECT_EQ(topics(&node_, &code), (NamesAndTypesList{{"/rosout", {"rcl_interfaces/msg/Log"}}}));
  // The scripted publisher b and the agent's own publisher share one topic, which the topic list
  // above shows once with one type. agent_first puts tarnwick ahead here as it does in the node
  // listing.
  EXPECT_EQ(publishers_info(&node_, "/rosout").node_names, (std::vector<std::string>{"tarnwick", "b"}));
}

// The two entries have the same name and the same namespace, so a by-node query cannot tell them
// apart. It answers with the publishers of the first and does not join the two lists.
TEST_F(Scripted, TwoNodesOfOneNameBothListedTheFirstAnswers) {
  use_script(R"({"nodes": [{"name": "a", "publishers": [["/first", ["p/msg/T"]]]},
                           {"name": "a", "publishers": [["/second", ["p/msg/T"]]]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  EXPECT_EQ(list_nodes(&node_, &code).names, (std::vector<std::string>{"a", "a", "tarnwick"}));
  EXPECT_EQ(publishers_of(&node_, "a", "/", &code), (NamesAndTypesList{{"/first", {"p/msg/T"}}}));
}

// Bytes that are not valid UTF-8 cannot be written directly in JSON, so the script gives them as
// hex: "ff41" becomes the byte 0xff followed by A. The QoS numbers must arrive exactly as written,
// even where they match no enumerator.
TEST_F(Scripted, StringsMayHoldAnyBytesAndQosAnyNumbers) {
  use_script(R"({"nodes": [{"name": {"hex": "ff41"}, "namespace": "/", "enclave": {"hex": "c3"}}],
    "topics": [{"name": "/t", "types": ["p/msg/T"], "publishers": [{"node": {"hex": "ff41"}, "qos":
      {"history": 7, "depth": 18446744073709551615, "reliability": -1, "durability": 4, "liveliness": 5,
       "deadline": [0, 1000000000], "lifespan": "infinite", "lease": [1, 999999999]}}]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  NodeListing listing = list_nodes(&node_, &code);
  // The literal is split because a hex escape takes in all the hex digits that follow; written as
  // one piece, the A would be read as part of the escape.
  EXPECT_EQ(listing.names[0],
            "\xff"
            "A");
  EXPECT_EQ(listing.enclaves[0], "\xc3");
  EndpointResult result = publishers_info(&node_, "/t");
  // Stops the test before index 0 is read from an empty result.
  ASSERT_EQ(result.qos.size(), 1u);
  EXPECT_EQ(result.node_names[0],
            "\xff"
            "A");
  const rmw_qos_profile_t& qos = result.qos[0];
  // The enum fields are compared as plain integers, because the scripted values need not be
  // declared enumerators.
  EXPECT_EQ(static_cast<int>(qos.history), 7);
  // This is 2^64 - 1, the largest unsigned 64-bit value, so it shows that the number is not passed
  // through a signed or floating-point type on the way.
  EXPECT_EQ(qos.depth, 18446744073709551615u);
  EXPECT_EQ(static_cast<int>(qos.reliability), -1);
  EXPECT_EQ(static_cast<int>(qos.durability), 4);
  EXPECT_EQ(static_cast<int>(qos.liveliness), 5);
  // A full second's worth of nanoseconds stays in nsec and is not carried over to sec.
  EXPECT_TRUE(same_time(qos.deadline, {0, 1000000000}));
  EXPECT_TRUE(same_time(qos.lifespan, kInfinite));
  EXPECT_TRUE(same_time(qos.liveliness_lease_duration, {1, 999999999}));
}

// A fault on the topic listing, and the codes of four listings in a row.
struct ReturnFaultCase {
  // JSON text of one fault, or of several joined by commas, to be placed inside the faults array.
  const char* fault;
  std::vector<rcl_ret_t> codes;
};

class ReturnFaults : public ScriptedGraph, public ::testing::WithParamInterface<ReturnFaultCase> {};

// init_node does not list topics, so the first pass of the loop is use 1 of the faulted call, and
// codes[i] belongs to use i + 1.
TEST_P(ReturnFaults, HitTheChosenUses) {
  use_script(std::string(R"({"faults": [)") + GetParam().fault + "]}");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  std::vector<rcl_ret_t> codes;
  for (int i = 0; i < 4; ++i) {
    rcl_ret_t code = RCL_RET_OK;
    NamesAndTypesList list = topics(&node_, &code);
    codes.push_back(code);
    if (code != RCL_RET_OK) {
      // A failed query leaves the result empty, and take, called inside topics, still releases it
      // without an error.
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(error_string(), "injected failure of rcl_get_topic_names_and_types");
    }
  }
  EXPECT_EQ(codes, GetParam().codes);
}

// "at" hits one use and "from" hits that use and the later ones: "at": 2 gives 0, 1, 0, 0 and
// "from": 3 gives 0, 0, 4242, 4242. The number is handed through unchanged, whatever it is. The
// last row shows that a fault on another call leaves this one alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ReturnFaults,
    ::testing::Values(
        ReturnFaultCase{R"({"call": "rcl_get_topic_names_and_types", "at": 2, "return": 1})", {0, 1, 0, 0}},
        ReturnFaultCase{R"({"call": "rcl_get_topic_names_and_types", "from": 3, "return": 4242})",
                        {0, 0, 4242, 4242}},
        ReturnFaultCase{R"({"call": "rcl_get_topic_names_and_types", "at": 1, "return": 203},
                           {"call": "rcl_get_topic_names_and_types", "at": 1, "return": 7})",
                        {203, 0, 0, 0}},  // the first matching fault wins
        ReturnFaultCase{R"({"call": "rcl_get_service_names_and_types", "at": 1, "return": 1})",
                        {0, 0, 0, 0}}));

// No C++ exception leaves a C entry point: one thrown inside (as a failing allocation or a bad
// index would) becomes RCL_RET_BAD_ALLOC or RCL_RET_ERROR, with the error string saying where.
// The fault throws as the call begins, so no call here gets as far as its arguments.
struct ThrowingCall {
  const char* call;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  rcl_ret_t (*run)();
};

// The string must match the name of the function that the lambda calls, because it goes both into
// the script as the fault's target and into the expected error text. A new entry point that
// returns a code needs a row here to be covered. rcl_context_is_valid returns a bool, so its row
// maps the answer to a code.
const ThrowingCall kThrowingCalls[] = {
    {"rcl_init_options_init", [] { return rcl_init_options_init(nullptr, rcl_get_default_allocator()); }},
    {"rcl_init_options_fini", [] { return rcl_init_options_fini(nullptr); }},
    {"rcl_init", [] { return rcl_init(0, nullptr, nullptr, nullptr); }},
    {"rcl_shutdown", [] { return rcl_shutdown(nullptr); }},
    {"rcl_context_fini", [] { return rcl_context_fini(nullptr); }},
    {"rcl_context_is_valid", [] { return rcl_context_is_valid(nullptr) ? RCL_RET_OK : RCL_RET_NOT_INIT; }},
    {"rcl_logging_configure", [] { return rcl_logging_configure(nullptr, nullptr); }},
    {"rcl_node_init", [] { return rcl_node_init(nullptr, nullptr, nullptr, nullptr, nullptr); }},
    {"rcl_node_fini", [] { return rcl_node_fini(nullptr); }},
    {"rcl_clock_init", [] { return rcl_clock_init(RCL_ROS_TIME, nullptr, nullptr); }},
    {"rcl_clock_fini", [] { return rcl_clock_fini(nullptr); }},
    {"rcl_arguments_get_param_overrides", [] { return rcl_arguments_get_param_overrides(nullptr, nullptr); }},
    {"rcl_get_node_names_with_enclaves",
     [] {
       return rcl_get_node_names_with_enclaves(nullptr, rcl_get_default_allocator(), nullptr, nullptr,
                                               nullptr);
     }},
    {"rcl_get_publisher_names_and_types_by_node",
     [] {
       return rcl_get_publisher_names_and_types_by_node(nullptr, nullptr, false, nullptr, nullptr, nullptr);
     }},
    {"rcl_get_subscriber_names_and_types_by_node",
     [] {
       return rcl_get_subscriber_names_and_types_by_node(nullptr, nullptr, false, nullptr, nullptr, nullptr);
     }},
    {"rcl_get_service_names_and_types_by_node",
     [] { return rcl_get_service_names_and_types_by_node(nullptr, nullptr, nullptr, nullptr, nullptr); }},
    {"rcl_get_client_names_and_types_by_node",
     [] { return rcl_get_client_names_and_types_by_node(nullptr, nullptr, nullptr, nullptr, nullptr); }},
    {"rcl_get_topic_names_and_types",
     [] { return rcl_get_topic_names_and_types(nullptr, nullptr, false, nullptr); }},
    {"rcl_get_service_names_and_types",
     [] { return rcl_get_service_names_and_types(nullptr, nullptr, nullptr); }},
    {"rcl_get_publishers_info_by_topic",
     [] { return rcl_get_publishers_info_by_topic(nullptr, nullptr, nullptr, false, nullptr); }},
    {"rcl_get_subscriptions_info_by_topic",
     [] { return rcl_get_subscriptions_info_by_topic(nullptr, nullptr, nullptr, false, nullptr); }},
    {"rcutils_string_array_init", [] { return rcutils_string_array_init(nullptr, 0, nullptr); }},
    {"rcutils_string_array_fini", [] { return rcutils_string_array_fini(nullptr); }},
    {"rmw_names_and_types_init", [] { return rmw_names_and_types_init(nullptr, 0, nullptr); }},
    {"rmw_names_and_types_fini", [] { return rmw_names_and_types_fini(nullptr); }},
    {"rmw_topic_endpoint_info_array_init_with_size",
     [] { return rmw_topic_endpoint_info_array_init_with_size(nullptr, 0, nullptr); }},
    {"rmw_topic_endpoint_info_array_fini",
     [] { return rmw_topic_endpoint_info_array_fini(nullptr, nullptr); }},
};

// Runs every row with two kinds of exception. A failed allocation has its own code, and the other
// exception ends as the general error; in both cases the error string starts with the call's name,
// for example "rcl_init: out of memory".
TEST_F(Scripted, NoExceptionCrossesTheCApi) {
  struct Thrown {
    const char* name;
    rcl_ret_t code;
    const char* message;
  };
  for (const Thrown& thrown : {Thrown{"bad_alloc", RCL_RET_BAD_ALLOC, "out of memory"},
                               Thrown{"out_of_range", RCL_RET_ERROR, "injected out_of_range"}}) {
    for (const ThrowingCall& call : kThrowingCalls) {
      // Setting a new script also resets the session, so the call counts start afresh and "at": 1
      // hits the single call made in this pass.
      use_script(std::string(R"({"faults": [{"call": ")") + call.call + R"(", "at": 1, "throw": ")" +
                 thrown.name + R"("}]})");
      // Clears the message of the previous pass, so the check below sees only what this call has
      // set.
      rcutils_reset_error();
      const rcl_ret_t code = call.run();
      // rcl_context_is_valid answers false, as for any failure.
      EXPECT_EQ(code, std::string(call.call) == "rcl_context_is_valid" ? RCL_RET_NOT_INIT : thrown.code)
          << call.call << " " << thrown.name;
      EXPECT_EQ(error_string(), std::string(call.call) + ": " + thrown.message) << call.call;
    }
  }
  // Functions that return no code only report the call: they answer as usual.
  use_script(R"({"faults": [{"call": "rcl_node_get_name", "at": 1, "throw": "bad_alloc"}]})");
  EXPECT_EQ(rcl_node_get_name(nullptr), nullptr);
}

// Failures of the start-up calls, each with what the caller sees.
struct StartupFaultCase {
  // Used three times: as the fault's target, in the expected error string and as the test's name.
  const char* call;
  rcl_ret_t code;
};

class StartupFaults : public ScriptedGraph, public ::testing::WithParamInterface<StartupFaultCase> {};

// Walks through the start-up sequence by hand. Each step runs only while code is still OK, so the
// final value belongs to the first step that failed, and no later step can replace its error
// string.
TEST_P(StartupFaults, ReturnTheChosenCode) {
  use_script(std::string(R"({"faults": [{"call": ")") + GetParam().call + R"(", "at": 1, "return": )" +
             std::to_string(GetParam().code) + "}]}");
  rcl_init_options_t options = rcl_get_zero_initialized_init_options();
  rcl_ret_t code = rcl_init_options_init(&options, rcl_get_default_allocator());
  const char* argv[] = {"agent", nullptr};
  if (code == RCL_RET_OK) code = rcl_init(1, argv, &options, &context_);
  if (options.impl != nullptr && code == RCL_RET_OK) code = rcl_init_options_fini(&options);
  // Releases options that are still held, either because rcl_init failed and the line above was
  // skipped, or because that first fini was made to fail. The fault covers use 1 only, so the
  // second fini goes through. The ! is there because GCC does not accept a plain void cast as a
  // use of a result marked warn_unused_result.
  if (options.impl != nullptr) (void)!rcl_init_options_fini(&options);
  // The function gives a bool and no code, so -1 stands for its failure, matching its row in the
  // table. TearDown asks again as use 2, gets the real answer and can shut the context down.
  if (code == RCL_RET_OK && !rcl_context_is_valid(&context_)) code = -1;
  rcl_allocator_t allocator = rcl_get_default_allocator();
  if (code == RCL_RET_OK) code = rcl_logging_configure(&context_.global_arguments, &allocator);
  rcl_node_options_t node_options = rcl_node_get_default_options();
  if (code == RCL_RET_OK) code = rcl_node_init(&node_, "tarnwick", "/_discovery", &context_, &node_options);
  rcl_clock_t clock{};
  if (code == RCL_RET_OK) code = rcl_clock_init(RCL_ROS_TIME, &clock, &allocator);
  rcl_params_t* overrides = nullptr;
  if (code == RCL_RET_OK) code = rcl_arguments_get_param_overrides(&context_.global_arguments, &overrides);
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(error_string(), GetParam().code == -1 ? "injected failure of rcl_context_is_valid"
                                                  : std::string("injected failure of ") + GetParam().call);
}

// Each number is both what the script injects and what the caller must receive. A row's fault is
// at use 1, so it strikes the first time the sequence reaches that call.
INSTANTIATE_TEST_SUITE_P(Table, StartupFaults,
                         ::testing::Values(StartupFaultCase{"rcl_init_options_init", 10},
                                           StartupFaultCase{"rcl_init", 1},
                                           StartupFaultCase{"rcl_init_options_fini", 11},
                                           StartupFaultCase{"rcl_context_is_valid", -1},
                                           StartupFaultCase{"rcl_logging_configure", 1},
                                           StartupFaultCase{"rcl_node_init", 201},
                                           StartupFaultCase{"rcl_clock_init", 3},
                                           StartupFaultCase{"rcl_arguments_get_param_overrides", 1010}),
                         [](const auto& row) { return std::string(row.param.call); });

// Queries and releases directly, because take would turn both null cases into the same empty list
// and hide which pointer was missing.
TEST_F(Scripted, NullPointersInNamesAndTypesAreReleasedCleanly) {
  use_script(R"({"nodes": [{"name": "a", "publishers": [["/x", ["p/msg/X"]], ["/y", ["p/msg/Y"]]]}],
    "faults": [{"call": "rcl_get_publisher_names_and_types_by_node", "at": 1, "null": "names.data"},
               {"call": "rcl_get_publisher_names_and_types_by_node", "at": 2, "null": "types"}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_allocator_t allocator = rcl_get_default_allocator();
  for (int use = 1; use <= 3; ++use) {
    // A fresh result for each pass: use 1 loses names.data, use 2 loses types, and use 3 has both.
    rcl_names_and_types_t result = rcl_get_zero_initialized_names_and_types();
    ASSERT_EQ(rcl_get_publisher_names_and_types_by_node(&node_, &allocator, false, "a", "/", &result),
              RCL_RET_OK);
    // The size still says 2 when a pointer is null, so a reader has to test the pointers and
    // cannot rely on the size alone.
    EXPECT_EQ(result.names.size, 2u);
    EXPECT_EQ(result.names.data == nullptr, use == 1);
    EXPECT_EQ(result.types == nullptr, use == 2);
    // Release has to succeed with either pointer missing.
    EXPECT_EQ(rmw_names_and_types_fini(&result), RMW_RET_OK);
  }
}

// publishers_info queries once and releases once per call, so the null pointer falls on the first
// call and the failing release on the second. Nodes a and b appear only as publishers of the
// topic, and the script needs no node entries for them.
TEST_F(Scripted, NullInfoArrayAndFailingRelease) {
  use_script(
      R"({"topics": [{"name": "/t", "types": ["p/msg/T"], "publishers": [{"node": "a"}, {"node": "b"}]}],
    "faults": [{"call": "rcl_get_publishers_info_by_topic", "at": 1, "null": "info_array"},
               {"call": "rmw_topic_endpoint_info_array_fini", "at": 2, "return": 1}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  EndpointResult first = publishers_info(&node_, "/t");
  EXPECT_EQ(first.code, RCL_RET_OK);
  EXPECT_TRUE(first.info_array_null);
  // A size of 2 beside a null pointer is the case that the null check in copy_out exists for.
  EXPECT_EQ(first.size, 2u);
  EXPECT_EQ(first.fini_code, RMW_RET_OK);
  EndpointResult second = publishers_info(&node_, "/t");
  EXPECT_EQ(second.node_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(second.fini_code, 1);  // and the array is released all the same
}

// The lengths apply to names, namespaces and enclaves in that order. Two scripted nodes and the
// agent would give 3 entries in each array; here the names keep all 3, the namespaces are cut to
// the first one and the enclaves to none.
TEST_F(Scripted, NodeListingArraysOfUnequalLength) {
  use_script(
      R"({"nodes": ["/a", "/b"], "faults": [{"call": "rcl_get_node_names_with_enclaves", "at": 1, "lengths": [3, 1, 0]}]})");
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  EXPECT_EQ(list_nodes(&node_, &code), (NodeListing{{"a", "b", "tarnwick"}, {"/"}, {}}));
  // The fault was for use 1, so the second listing is complete again.
  EXPECT_EQ(list_nodes(&node_, &code).enclaves.size(), 3u);
}

TEST_F(Scripted, CallLogListsEveryCallInOrder) {
  // (The fixture's zero-initialised context and node came before the log was named.)
  std::string log = temp_file("");
  setenv("RCL_LITE_CALL_LOG", log.c_str(), 1);
  // Comes after setenv, as in use_script, so that the new session starts with the log already
  // named.
  scripted::reset_session();
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  rcl_ret_t code = RCL_RET_ERROR;
  // Called for the log lines it produces; the answer itself does not matter here.
  topics(&node_, &code);
  // The session is still open at this point, so each call must have reached the file by the time
  // it returns.
  std::ifstream file(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  // The first five entries come from init_context, the next four from the rest of init_node and
  // the last four from topics, so reordering calls in those helpers changes this list. Two calls
  // appear under other names than the helpers use: rcl_get_default_allocator as
  // rcutils_get_default_allocator, and rcl_get_zero_initialized_names_and_types with the prefix
  // rmw.
  EXPECT_EQ(
      calls,
      (std::vector<std::string>{
          "rcl_get_zero_initialized_init_options", "rcutils_get_default_allocator", "rcl_init_options_init",
          "rcl_init", "rcl_init_options_fini", "rcutils_get_default_allocator", "rcl_logging_configure",
          "rcl_node_get_default_options", "rcl_node_init", "rmw_get_zero_initialized_names_and_types",
          "rcutils_get_default_allocator", "rcl_get_topic_names_and_types", "rmw_names_and_types_fini"}));
}

struct BadScriptCase {
  const char* text;
  const char* message;  // after "RCL_LITE_SCRIPT <path>: "
};

class BadScripts : public ScriptedGraph, public ::testing::WithParamInterface<BadScriptCase> {};

// A broken script is reported by rcl_init, before there is a node or a query. The context must
// stay empty, so that TearDown has nothing to shut down.
TEST_P(BadScripts, FailRclInitWithTheFileAndTheProblem) {
  use_script(GetParam().text);
  EXPECT_EQ(init_context(), RCL_RET_ERROR);
  EXPECT_EQ(context_.impl, nullptr);
  // use_script has just written the script through temp_file, so the last entry of files_ is its
  // path.
  EXPECT_EQ(error_string(), "RCL_LITE_SCRIPT " + files_.back() + ": " + GetParam().message);
}

// Messages give the path to the faulty element, with indexes from 0; a script with states has the
// state in its path, as in script.states[0].topics[0]. The first row holds the JSON parser's own
// wording, which a change of that library can alter: the text is 11 characters long, so the input
// ends at column 12. The history row uses 2^32, one more than 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScripts,
    ::testing::Values(
        BadScriptCase{"{\"nodes\": [",
                      "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error "
                      "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        BadScriptCase{"[]", "script: expected an object"},
        BadScriptCase{R"({"states": []})", "script.states: expected at least one state"},
        BadScriptCase{R"({"nodes": [{"nam": "x"}]})", "script.nodes[0]: unknown key \"nam\""},
        BadScriptCase{R"({"nodes": [{"name": 5}]})",
                      "script.nodes[0].name: expected a string or {\"hex\": \"...\"}"},
        BadScriptCase{R"({"nodes": [{"name": {"hex": "f"}}]})",
                      "script.nodes[0].name.hex: hex text has an odd number of digits"},
        BadScriptCase{
            R"({"states": [{"topics": [{"name": "/t", "publishers": [{"node": "a", "qos": {"depth": -1}}]}]}]})",
            "script.states[0].topics[0].publishers[0].qos.depth: expected a whole number from 0 to 2^64-1"},
        BadScriptCase{
            R"({"topics": [{"name": "/t", "publishers": [{"node": "a", "qos": {"history": 4294967296}}]}]})",
            "script.topics[0].publishers[0].qos.history: number out of range"},
        BadScriptCase{R"({"faults": [{"call": "rcl_get_topics", "at": 1, "return": 1}]})",
                      "script.faults[0].call: no such call: \"rcl_get_topics\""},
        BadScriptCase{R"({"faults": [{"call": "rcl_init", "at": 0, "return": 1}]})",
                      "script.faults[0].at: uses are counted from 1"},
        BadScriptCase{R"({"faults": [{"call": "rcl_init", "at": 1}]})",
                      "script.faults[0]: expected \"return\", \"null\", \"lengths\" or \"throw\""},
        BadScriptCase{R"({"faults": [{"call": "rcl_init", "at": 1, "from": 2, "return": 1}]})",
                      "script.faults[0]: expected exactly one of \"at\" and \"from\""},
        BadScriptCase{
            R"({"faults": [{"call": "rcl_get_topic_names_and_types", "at": 1, "null": "info_array"}]})",
            "script.faults[0].null: \"info_array\" is not a pointer rcl_get_topic_names_and_types returns"}));

TEST_F(Scripted, DemoGraphHasNodesJoiningAndLeaving) {
  // Set directly instead of through use_script, so the demo file is not entered in files_ and
  // TearDown does not delete it. VELLUMOR_SOURCE_DIR has to be a string literal, since it is
  // joined to the rest of the path by the compiler.
  setenv("RCL_LITE_SCRIPT", VELLUMOR_SOURCE_DIR "/scripts/demo-graph.json", 1);
  scripted::reset_session();
  ASSERT_EQ(init_node(), RCL_RET_OK) << error_string();
  using Names = std::vector<std::string>;
  // One row per listing, in the order of the script's states, with this process's node last. A
  // change to those states in the demo graph has to be repeated here.
  const std::vector<Names> expected{{"talker", "tarnwick"},
                                    {"talker", "listener", "tarnwick"},
                                    {"talker", "listener", "adder", "tarnwick"},
                                    {"listener", "adder", "tarnwick"},
                                    {"adder", "tarnwick"}};
  for (const Names& names : expected) {
    rcl_ret_t code = RCL_RET_ERROR;
    EXPECT_EQ(list_nodes(&node_, &code).names, names);
    EXPECT_EQ(code, RCL_RET_OK);
  }
}

// Naming a script that cannot be opened is an error, and does not fall back to the graph used when
// the variable is unset.
TEST_F(Scripted, MissingScriptFailsRclInit) {
  setenv("RCL_LITE_SCRIPT", "/nonexistent/graph.json", 1);
  scripted::reset_session();
  EXPECT_EQ(init_context(), RCL_RET_ERROR);
  EXPECT_EQ(error_string(), "RCL_LITE_SCRIPT /nonexistent/graph.json: cannot open the file");
}

}  // namespace
}  // namespace vellumor::rcl_lite::testing
