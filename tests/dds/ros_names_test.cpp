/*
 * Checks the translation between ROS names and the DDS names that carry them, for topics, message
 * types and service types. Tables of DDS names fix what demangling accepts and refuses, and the
 * last test fixes the mangled forms and runs them back through demangling. Names that are not
 * ROS's own get different answers: topics and service types give nullopt, message types come back
 * unchanged.
 */
#include "ros_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellumor::dds {
namespace {

// The prefix decides the kind, and service topics must also end in the matching suffix:
// rq/add_two_intsRequest loses "rq" and "Request" and leaves /add_two_ints. A name with nothing
// between prefix and suffix, such as rq/Request, is refused.
TEST(RosNames, DemanglesTopics) {
  const std::pair<const char*, std::optional<RosTopic>> cases[] = {
      {"rt/chatter", RosTopic{RosTopicKind::Topic, "/chatter"}},
      {"rt/ns/deep/topic", RosTopic{RosTopicKind::Topic, "/ns/deep/topic"}},
      {"rq/add_two_intsRequest", RosTopic{RosTopicKind::ServiceRequest, "/add_two_ints"}},
      {"rr/add_two_intsReply", RosTopic{RosTopicKind::ServiceReply, "/add_two_ints"}},
      {"rr/ns/talker/get_parametersReply", RosTopic{RosTopicKind::ServiceReply, "/ns/talker/get_parameters"}},
      {"rq/add_two_ints", std::nullopt},  // no Request suffix
      {"rr/xRequest", std::nullopt},
      {"rq/Request", std::nullopt},
      {"rt/", std::nullopt},
      {"ros_discovery_info", std::nullopt},
      {"DCPSParticipant", std::nullopt},
      {"chatter", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [dds, ros] : cases) EXPECT_EQ(demangle_topic(dds), ros) << dds;
}

// Both the dds_:: part and the final underscore are required; if either is missing the input is
// returned as it is, so foreign types can still be shown.
TEST(RosNames, DemanglesMessageTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"std_msgs::msg::dds_::String_", "std_msgs/msg/String"},
      {"rcl_interfaces::msg::dds_::Log_", "rcl_interfaces/msg/Log"},
      {"a::b::c::dds_::T_", "a/b/c/T"},
      {"std_msgs::msg::String", "std_msgs::msg::String"},              // no dds_::
      {"std_msgs::msg::dds_::String", "std_msgs::msg::dds_::String"},  // no final _
      {"org::eclipse::cyclonedds::builtin::DCPSParticipant",
       "org::eclipse::cyclonedds::builtin::DCPSParticipant"},
      {"", ""},
  };
  for (const auto& [dds, ros] : cases) EXPECT_EQ(demangle_message_type(dds), ros) << dds;
}

// Request and response types both lead to the one service type. Without either suffix a type
// belongs to no service, even under srv.
TEST(RosNames, DemanglesServiceTypes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"example_interfaces::srv::dds_::AddTwoInts_Request_", "example_interfaces/srv/AddTwoInts"},
      {"example_interfaces::srv::dds_::AddTwoInts_Response_", "example_interfaces/srv/AddTwoInts"},
      {"rcl_interfaces::srv::dds_::GetParameters_Response_", "rcl_interfaces/srv/GetParameters"},
      {"example_interfaces::srv::dds_::AddTwoInts_", std::nullopt},
      {"std_msgs::msg::dds_::String_", std::nullopt},
  };
  for (const auto& [dds, ros] : cases) EXPECT_EQ(demangle_service_type(dds), ros) << dds;
}

TEST(RosNames, ManglingIsUndoneByDemangling) {
  EXPECT_EQ(mangle_topic(RosTopicKind::Topic, "/chatter"), "rt/chatter");
  EXPECT_EQ(mangle_topic(RosTopicKind::ServiceRequest, "/add"), "rq/addRequest");
  EXPECT_EQ(mangle_topic(RosTopicKind::ServiceReply, "/add"), "rr/addReply");
  EXPECT_EQ(mangle_message_type("std_msgs/msg/String"), "std_msgs::msg::dds_::String_");
  EXPECT_EQ(mangle_service_type("example_interfaces/srv/AddTwoInts", RosTopicKind::ServiceRequest),
            "example_interfaces::srv::dds_::AddTwoInts_Request_");
  EXPECT_EQ(mangle_service_type("example_interfaces/srv/AddTwoInts", RosTopicKind::ServiceReply),
            "example_interfaces::srv::dds_::AddTwoInts_Response_");
  // The round trip must restore the kind as well as the name, for all three kinds.
  for (RosTopicKind kind : {RosTopicKind::Topic, RosTopicKind::ServiceRequest, RosTopicKind::ServiceReply}) {
    EXPECT_EQ(demangle_topic(mangle_topic(kind, "/a/b")), (RosTopic{kind, "/a/b"}));
  }
  EXPECT_EQ(demangle_message_type(mangle_message_type("pkg/msg/Type")), "pkg/msg/Type");
  EXPECT_EQ(demangle_service_type(mangle_service_type("pkg/srv/Type", RosTopicKind::ServiceReply)),
            "pkg/srv/Type");
}

}  // namespace
}  // namespace vellumor::dds
