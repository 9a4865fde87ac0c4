/*
 * Translates topic and type names between ROS and DDS spelling, in both directions, by prefix,
 * suffix and separator replacement alone. The demangle functions classify and shorten a DDS name,
 * and the mangle functions build one; a name such as "/chatter" survives the round trip. No state
 * is kept, and results are fresh strings that don't refer to the input.
 */
#include "ros_names.hpp"

namespace vellumor::dds {

namespace {

constexpr std::string_view kDdsNamespace = "dds_::";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Resumes behind each hit, so inserted text is not searched again. from must not be empty: an
// empty one would be found at pos every time and the loop would not end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hit - pos)).append(to);
    pos = hit + from.size();
  }
}

std::optional<std::string> service_name(std::string_view dds_topic, std::string_view prefix,
                                        std::string_view suffix) {
  if (!starts_with(dds_topic, prefix) || !ends_with(dds_topic, suffix)) return std::nullopt;
  // Starts one before the prefix's end to keep its slash: "rq/xRequest" has 11 characters, so this
  // takes 11 - 3 + 1 - 7 = 2 from index 2, giving "/x".
  const auto name = dds_topic.substr(prefix.size() - 1, dds_topic.size() - prefix.size() + 1 - suffix.size());
  if (name.size() < 2) return std::nullopt;  // "/" alone names nothing
  return std::string(name);
}

// "a::b::dds_::T_" -> "a/b/" + "T" (the final character dropped).
std::string join_type(std::string_view before_dds, std::string_view after_dds) {
  return replace_all(before_dds, "::", "/") + std::string(after_dds);
}

}  // namespace

std::optional<RosTopic> demangle_topic(std::string_view dds_topic) {
  if (starts_with(dds_topic, "rt/")) {
    if (dds_topic.size() == 3) return std::nullopt;
    return RosTopic{RosTopicKind::Topic, std::string(dds_topic.substr(2))};
  }
  if (auto name = service_name(dds_topic, "rq/", "Request")) {
    return RosTopic{RosTopicKind::ServiceRequest, std::move(*name)};
  }
  if (auto name = service_name(dds_topic, "rr/", "Reply")) {
    return RosTopic{RosTopicKind::ServiceReply, std::move(*name)};
  }
  return std::nullopt;
}

std::string demangle_message_type(std::string_view dds_type) {
  const std::size_t at = dds_type.find(kDdsNamespace);
  if (at == std::string_view::npos || !ends_with(dds_type, "_")) return std::string(dds_type);
  // after holds at least the final underscore, because "dds_::" itself ends in a colon, so
  // dropping one character below can't wrap.
  const auto after = dds_type.substr(at + kDdsNamespace.size());
  return join_type(dds_type.substr(0, at), after.substr(0, after.size() - 1));
}

std::optional<std::string> demangle_service_type(std::string_view dds_type) {
  for (std::string_view suffix : {std::string_view("_Request_"), std::string_view("_Response_")}) {
    if (ends_with(dds_type, suffix)) {
      // Removes the namespace before the separators are replaced, while its colons are still there
      // to match: "pkg::srv::dds_::AddTwoInts" becomes "pkg::srv::AddTwoInts".
      const std::string stripped =
          replace_all(dds_type.substr(0, dds_type.size() - suffix.size()), kDdsNamespace, "");
      return replace_all(stripped, "::", "/");
    }
  }
  return std::nullopt;
}

// ros_name has to bring its leading slash, as none is added: "/x" becomes "rq/xRequest".
std::string mangle_topic(RosTopicKind kind, std::string_view ros_name) {
  switch (kind) {
    case RosTopicKind::ServiceRequest: return "rq" + std::string(ros_name) + "Request";
    case RosTopicKind::ServiceReply: return "rr" + std::string(ros_name) + "Reply";
    case RosTopicKind::Topic: break;
  }
  return "rt" + std::string(ros_name);
}

std::string mangle_message_type(std::string_view ros_type) {
  // "pkg/msg/Type" -> "pkg::msg::dds_::Type_"
  const std::size_t slash = ros_type.rfind('/');
  if (slash == std::string_view::npos) return std::string(ros_type);
  return replace_all(ros_type.substr(0, slash + 1), "/", "::") + std::string(kDdsNamespace) +
         std::string(ros_type.substr(slash + 1)) + "_";
}

std::string mangle_service_type(std::string_view ros_type, RosTopicKind kind) {
  const std::string base = mangle_message_type(ros_type);
  // mangle_message_type adds a trailing underscore only when there is a slash, so only then is one
  // dropped: "pkg/srv/Add" goes through "pkg::srv::dds_::Add_" to "pkg::srv::dds_::Add_Request_".
  const std::string_view stem =
      std::string_view(base).substr(0, base.size() - (ros_type.find('/') != std::string_view::npos ? 1 : 0));
  return std::string(stem) + (kind == RosTopicKind::ServiceReply ? "_Response_" : "_Request_");
}

}  // namespace vellumor::dds
