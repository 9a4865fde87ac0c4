#pragma once
// The JSON text of one event record: a compact object on one line.

#include <string>
#include <string_view>

#include "diff/event.hpp"

namespace vellumor {

// Appends the record's JSON object to `out` (and nothing else: no line feed).
// Every control byte inside a string is escaped, so the text holds no raw line
// feed. Cannot fail.
void encode_json(const EventRecord& record, std::string& out);

// One node, topic or service as a JSON object spelled as its added record
// spells it, without "ts" and "type": {"name":...,"properties":{...}}.
void encode_json_entry(std::string_view name, std::string_view namespace_, const NodeProperties& properties,
                       std::string& out);
void encode_json_entry(std::string_view name, const TopicProperties& properties, std::string& out);
void encode_json_entry(std::string_view name, const ServiceProperties& properties, std::string& out);
// A topic without its endpoint lists, {"name":...,"properties":{"types":[...]}}: enough to draw the
// graph, whose nodes list what they publish and subscribe.
void encode_json_topic_types(std::string_view name, const TopicProperties& properties, std::string& out);

// A JSON string ("..." with the bytes escaped as the records escape theirs).
void encode_json_string(std::string_view text, std::string& out);

// The properties object of such an entry alone: {"enclave":...} or {"types":...}.
template <class Properties>
void encode_json_properties(const Properties& properties, std::string& out);

}  // namespace vellumor
