/*
 * Builds a JSON tree from one event record. reference_json writes the members common to all
 * records, then visits the event and adds those of its alternative; the to_json overloads, picked
 * by argument type, supply the nested values. ordered_json keeps keys in insertion order, so the
 * order of the assignments is itself part of the reference: swapping two lines changes the dumped
 * text.
 */
#pragma once
// The JSON record layout written with nlohmann's ordered_json, independently of encode_json: the
// reference that the fuzz target and the encoder benchmark hold encode_json's text against.

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "diff/event.hpp"
#include "model/qos_spelling.hpp"

namespace vellumor::testing_support {

namespace json_reference_detail {

using nlohmann::ordered_json;

// Both parts stay separate members: secs 1 with nanos 500000000 dumps as
// {"secs":1,"nanos":500000000}, not as 1.5.
inline ordered_json to_json(const Duration& duration) {
  ordered_json j = ordered_json::object();
  j["secs"] = duration.secs;
  j["nanos"] = duration.nanos;
  return j;
}

inline ordered_json to_json(const EndpointInfo& endpoint) {
  const QosProfile& qos = endpoint.qos_profile;
  ordered_json q = ordered_json::object();
  q["history"] = std::string(spelling(qos.history));
  q["depth"] = qos.depth;
  q["reliability"] = std::string(spelling(qos.reliability));
  q["durability"] = std::string(spelling(qos.durability));
  q["deadline"] = to_json(qos.deadline);
  q["lifespan"] = to_json(qos.lifespan);
  q["liveliness"] = std::string(spelling(qos.liveliness));
  q["liveliness_lease_duration"] = to_json(qos.liveliness_lease_duration);
  ordered_json j = ordered_json::object();
  j["node_name"] = endpoint.node_name;
  j["node_namespace"] = endpoint.node_namespace;
  j["topic_type"] = endpoint.topic_type;
  j["qos_profile"] = q;
  return j;
}

// Entries appear in the map's own iteration order. If a key came twice, the second assignment
// would replace the value but keep the first position. Starting from object() makes an empty map
// dump as {} instead of null.
inline ordered_json to_json(const NameTypeMap& map) {
  ordered_json j = ordered_json::object();
  for (const auto& entry : map) j[entry.key] = entry.value;
  return j;
}

inline ordered_json to_json(const std::vector<EndpointInfo>& endpoints) {
  // Starting from array() makes an empty list dump as [], where a default-constructed value would
  // dump as null.
  ordered_json j = ordered_json::array();
  for (const EndpointInfo& endpoint : endpoints) j.push_back(to_json(endpoint));
  return j;
}

inline ordered_json to_json(const std::vector<std::string>& list) {
  ordered_json j = ordered_json::array();
  for (const std::string& element : list) j.push_back(element);
  return j;
}

}  // namespace json_reference_detail

// The record as the JSON format describes it; `.dump()` is its compact line.
inline nlohmann::ordered_json reference_json(const EventRecord& record) {
  using json_reference_detail::to_json;
  using nlohmann::ordered_json;
  ordered_json j = ordered_json::object();
  j["ts"] = record.ts;
  j["type"] = std::string(json_type(record.event));
  std::visit(
      [&j](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        // The lambda is instantiated once per alternative, and if constexpr drops the branches
        // that do not match, so event.properties is compiled just for the types that have it. The
        // decay_t above matters: decltype(event) is a const reference, which would equal none of
        // the plain types compared here.
        if constexpr (std::is_same_v<Event, NodeAdded>) {
          j["name"] = event.name;
          j["namespace"] = event.namespace_;
          ordered_json p = ordered_json::object();
          p["enclave"] = event.properties.enclave;
          p["publishers"] = to_json(event.properties.publishers);
          p["subscribers"] = to_json(event.properties.subscribers);
          p["clients"] = to_json(event.properties.clients);
          p["services"] = to_json(event.properties.services);
          j["properties"] = p;
        } else if constexpr (std::is_same_v<Event, NodeRemoved>) {
          j["name"] = event.name;
          j["namespace"] = event.namespace_;
        } else if constexpr (std::is_same_v<Event, TopicAdded>) {
          j["name"] = event.name;
          ordered_json p = ordered_json::object();
          p["types"] = to_json(event.properties.types);
          p["publishers"] = to_json(event.properties.publishers);
          p["subscribers"] = to_json(event.properties.subscribers);
          j["properties"] = p;
        } else if constexpr (std::is_same_v<Event, ServiceAdded>) {
          j["name"] = event.name;
          ordered_json p = ordered_json::object();
          p["types"] = to_json(event.properties.types);
          j["properties"] = p;
        } else if constexpr (!std::is_same_v<Event, Ping>) {
          // Reached by each alternative not named above except Ping, so a newly added event type
          // lands here and gets its name alone. A Ping adds nothing: its record is just ts and
          // type.
          j["name"] = event.name;
        }
      },
      record.event);
  return j;
}

}  // namespace vellumor::testing_support
