#include "json_text.hpp"

#include "diff/event.hpp"
#include "encode/json.hpp"

namespace vellumor {

void json_string(std::string_view text, std::string& out) {
  std::string record;
  encode_json(EventRecord{0, TopicRemoved{std::string(text)}}, record);
  // {"ts":0,"type":"topic_removed","name":"..."}
  constexpr std::string_view kPrefix = "{\"ts\":0,\"type\":\"topic_removed\",\"name\":";
  out.append(record, kPrefix.size(), record.size() - kPrefix.size() - 1);
}

std::string error_json(std::string_view message) {
  std::string out = "{\"error\":";
  json_string(message, out);
  out += '}';
  return out;
}

std::string node_id(std::string_view name, std::string_view namespace_) {
  std::string id = "n:";
  id += namespace_;
  if (id.back() != '/') id += '/';
  id += name;
  return id;
}

}  // namespace vellumor
