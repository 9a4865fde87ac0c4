// encode_json on records of every kind and content. Whatever the bytes of its
// strings, a record is one line: no byte below 0x20 appears raw. With valid
// UTF-8 strings (as the agent always hands over) the line is JSON that a real
// parser reads back to exactly the record, and it is byte for byte the compact
// text that parser writes for that record.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "encode/json.hpp"
#include "fuzz_check.hpp"
#include "model/qos_spelling.hpp"
#include "record_builder.hpp"

namespace {

using nlohmann::ordered_json;
using namespace vellumor;

template <class Enum>
ordered_json spelled(Enum value) {
  return std::string(spelling(value));
}

ordered_json to_json(const Duration& duration) {
  ordered_json j = ordered_json::object();
  j["secs"] = duration.secs;
  j["nanos"] = duration.nanos;
  return j;
}

ordered_json to_json(const EndpointInfo& endpoint) {
  const QosProfile& qos = endpoint.qos_profile;
  ordered_json q = ordered_json::object();
  q["history"] = spelled(qos.history);
  q["depth"] = qos.depth;
  q["reliability"] = spelled(qos.reliability);
  q["durability"] = spelled(qos.durability);
  q["deadline"] = to_json(qos.deadline);
  q["lifespan"] = to_json(qos.lifespan);
  q["liveliness"] = spelled(qos.liveliness);
  q["liveliness_lease_duration"] = to_json(qos.liveliness_lease_duration);
  ordered_json j = ordered_json::object();
  j["node_name"] = endpoint.node_name;
  j["node_namespace"] = endpoint.node_namespace;
  j["topic_type"] = endpoint.topic_type;
  j["qos_profile"] = q;
  return j;
}

ordered_json to_json(const NameTypeMap& map) {
  ordered_json j = ordered_json::object();
  for (const auto& entry : map) j[entry.key] = entry.value;
  return j;
}

template <class T>
ordered_json to_json_list(const std::vector<T>& list) {
  ordered_json j = ordered_json::array();
  for (const auto& element : list) {
    if constexpr (std::is_same_v<T, std::string>) {
      j.push_back(element);
    } else {
      j.push_back(to_json(element));
    }
  }
  return j;
}

// The record as the JSON format describes it, built independently of encode_json.
ordered_json expected_json(const EventRecord& record) {
  ordered_json j = ordered_json::object();
  j["ts"] = record.ts;
  j["type"] = std::string(json_type(record.event));
  std::visit(
      [&j](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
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
          p["types"] = to_json_list(event.properties.types);
          p["publishers"] = to_json_list(event.properties.publishers);
          p["subscribers"] = to_json_list(event.properties.subscribers);
          j["properties"] = p;
        } else if constexpr (std::is_same_v<Event, ServiceAdded>) {
          j["name"] = event.name;
          ordered_json p = ordered_json::object();
          p["types"] = to_json_list(event.properties.types);
          j["properties"] = p;
        } else if constexpr (!std::is_same_v<Event, Ping>) {
          j["name"] = event.name;
        }
      },
      record.event);
  return j;
}

void check_one_line(const std::string& text) {
  FUZZ_CHECK(!text.empty() && text.front() == '{' && text.back() == '}');
  FUZZ_CHECK(
      std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    FuzzedDataProvider in(data, size);
    const EventRecord raw = fuzz::RecordBuilder(in, false).record();
    std::string text;
    encode_json(raw, text);
    check_one_line(text);
  }
  FuzzedDataProvider in(data, size);
  const EventRecord record = fuzz::RecordBuilder(in, true).record();
  std::string text = "prefix kept";
  encode_json(record, text);
  FUZZ_CHECK(text.starts_with("prefix kept"));
  text.erase(0, std::string_view("prefix kept").size());
  check_one_line(text);

  const ordered_json parsed = ordered_json::parse(text, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  const ordered_json expected = expected_json(record);
  FUZZ_CHECK(parsed == expected);
  FUZZ_CHECK(text == expected.dump());
  return 0;
}
