#pragma once
// How ROS 2 names and types are spelled on DDS: topic prefixes (rt/, rq/, rr/) and
// mangled type names (pkg::msg::dds_::Type_). Pure string work.

#include <optional>
#include <string>
#include <string_view>

namespace vellumor::dds {

enum class RosTopicKind { Topic, ServiceRequest, ServiceReply };

struct RosTopic {
  RosTopicKind kind = RosTopicKind::Topic;
  std::string name;  // the ROS name, e.g. "/chatter" or, for services, "/add_two_ints"
  bool operator==(const RosTopic&) const = default;
};

// "rt/chatter" is the topic "/chatter"; "rq/xRequest" and "rr/xReply" are the service "/x".
// Anything else is no ROS topic.
std::optional<RosTopic> demangle_topic(std::string_view dds_topic);

// "std_msgs::msg::dds_::String_" is "std_msgs/msg/String"; anything else comes back unchanged.
std::string demangle_message_type(std::string_view dds_type);

// "pkg::srv::dds_::AddTwoInts_Request_" (or _Response_) is "pkg/srv/AddTwoInts"; a type without
// either suffix is no service type.
std::optional<std::string> demangle_service_type(std::string_view dds_type);

// The DDS names for ROS names, as a peer writes them.
std::string mangle_topic(RosTopicKind kind, std::string_view ros_name);
std::string mangle_message_type(std::string_view ros_type);
std::string mangle_service_type(std::string_view ros_type, RosTopicKind kind);

}  // namespace vellumor::dds
