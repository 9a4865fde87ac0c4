#pragma once
// How every tool names a graph entry: a node by its full name, and an entry of
// any kind by a one-letter kind and its name ("n:/demo/talker", "t:/chatter",
// "s:/add_two_ints", "a:/navigate_to_pose"). The view's page names entries the
// same way; tests/view holds the cases both are checked against.

#include <string>
#include <string_view>

namespace vellumor {

// "/ns" + "/" + "name"; the root namespace gives "/name".
inline void append_full_node_name(std::string_view name, std::string_view namespace_, std::string& out) {
  out += namespace_;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
}
inline std::string full_node_name(std::string_view name, std::string_view namespace_) {
  std::string out;
  out.reserve(namespace_.size() + name.size() + 1);
  append_full_node_name(name, namespace_, out);
  return out;
}

inline std::string node_entry_id(std::string_view name, std::string_view namespace_) {
  std::string id = "n:";
  append_full_node_name(name, namespace_, id);
  return id;
}
inline std::string topic_entry_id(std::string_view name) { return "t:" + std::string(name); }
inline std::string service_entry_id(std::string_view name) { return "s:" + std::string(name); }
inline std::string action_entry_id(std::string_view name) { return "a:" + std::string(name); }

}  // namespace vellumor
