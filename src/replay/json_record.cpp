/*
 * Turns JSON text into an event record or a properties struct. parse_with() parses the text into a
 * rapidjson document and hands its root to a RecordBuilder, whose typed readers copy the members
 * out. Errors take one of two paths: malformed JSON is reported with the parser's offset, while a
 * missing or mistyped member is kept in the builder and returned once control is back in its build
 * method. Members that no reader asks for are ignored.
 */
#include "replay/json_record.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/qos_spelling.hpp"

namespace vellumor {
namespace {

// rapidjson: fast, and it passes string bytes through as they are; the agent
// copies bytes that are not UTF-8 into its lines unchanged, which a validating
// parser would refuse.
using Value = rapidjson::Value;

// Walks the parsed document; the first failure is kept and later reads yield
// empty values, so a bad record costs no further allocation.
class RecordBuilder {
 public:
  // A builder serves one document: error_ is never cleared, so after a failure later calls fail
  // too. Errors from here carry offset 0, because parsed values do not keep their place in the
  // text.
  Result<EventRecord, DecodeError> build(const Value& root) {
    if (!root.IsObject()) return Unexpected{DecodeError{0, "the line is not a JSON object"}};
    EventRecord record;
    record.ts = u64(root, "ts");
    const std::string type = string(root, "type");
    // Stops before event() would try to pick a kind from a type that could not be read.
    if (failed()) return failure();
    record.event = event(root, type);
    if (failed()) return failure();
    return record;
  }

  // Reads a bare properties object through the same read() overloads as a whole record, so both
  // require the same members.
  template <class Properties>
  Result<Properties, DecodeError> build_properties(const Value& root) {
    if (!root.IsObject()) return Unexpected{DecodeError{0, "the properties are not a JSON object"}};
    Properties properties;
    read(root, properties);
    if (failed()) return failure();
    return properties;
  }

 private:
  [[nodiscard]] bool failed() const { return error_.has_value(); }
  // Call only when failed() is true, since it dereferences error_.
  [[nodiscard]] Unexpected<DecodeError> failure() const { return Unexpected{DecodeError{0, *error_}}; }

  // Later failures do not replace the first: when both "ts" and "type" are absent, the error says
  // that member "ts" is missing.
  void fail(const char* member, const char* what) {
    if (!failed()) error_ = std::string("member \"") + member + "\" " + what;
  }

  // u64(), u32(), string(), object() and array() all go through here. The member must exist and
  // pass `is`, the rapidjson type test of the caller; a JSON null exists but fails these tests. A
  // null pointer means a failure is already recorded, so callers just return something empty.
  const Value* member(const Value& object, const char* name, const char* what, bool (Value::*is)() const) {
    if (failed()) return nullptr;
    auto found = object.FindMember(name);
    if (found == object.MemberEnd()) {
      fail(name, "is missing");
      return nullptr;
    }
    if (!(found->value.*is)()) {
      fail(name, what);
      return nullptr;
    }
    return &found->value;
  }

  // Nothing is converted: -1 and 1.0 are refused, and values up to 2^64 - 1 stay exact because
  // they do not pass through a double.
  std::uint64_t u64(const Value& object, const char* name) {
    const Value* v = member(object, name, "is not an unsigned integer", &Value::IsUint64);
    return v ? v->GetUint64() : 0;
  }
  // 4294967296 would pass u64() but is refused here, not cut down to 0.
  std::uint32_t u32(const Value& object, const char* name) {
    const Value* v = member(object, name, "is not an unsigned 32-bit integer", &Value::IsUint);
    return v ? v->GetUint() : 0;
  }
  // The length goes along so that a string with an escaped zero character is not cut short there.
  std::string string(const Value& object, const char* name) {
    const Value* v = member(object, name, "is not a string", &Value::IsString);
    return v ? std::string(v->GetString(), v->GetStringLength()) : std::string();
  }
  const Value* object(const Value& parent, const char* name) {
    return member(parent, name, "is not an object", &Value::IsObject);
  }
  const Value* array(const Value& parent, const char* name) {
    return member(parent, name, "is not an array", &Value::IsArray);
  }

  // Braced initialisers are evaluated left to right, so when several members are wrong, the error
  // names the first in the order written here.
  GraphEvent event(const Value& root, const std::string& type) {
    if (type == "ping") return Ping{};
    if (type == "node_added") return node_added(root);
    if (type == "node_removed") return NodeRemoved{string(root, "name"), string(root, "namespace")};
    if (type == "topic_added") return topic_added(root);
    if (type == "topic_removed") return TopicRemoved{string(root, "name")};
    if (type == "service_added") {
      ServiceAdded event{string(root, "name"), {}};
      if (const Value* properties = object(root, "properties")) read(*properties, event.properties);
      return event;
    }
    if (type == "service_removed") return ServiceRemoved{string(root, "name")};
    // The Ping returned after this is a filler: build() checks failed() and drops it.
    fail("type", "names no record kind");
    return Ping{};
  }

  NodeAdded node_added(const Value& root) {
    NodeAdded event{string(root, "name"), string(root, "namespace"), {}};
    if (const Value* properties = object(root, "properties")) read(*properties, event.properties);
    return event;
  }

  // Empty maps must still be spelled out: a node without publishers needs "publishers":{}, since
  // an absent member is a failure.
  void read(const Value& properties, NodeProperties& out) {
    out.enclave = string(properties, "enclave");
    out.publishers = name_types(properties, "publishers");
    out.subscribers = name_types(properties, "subscribers");
    out.clients = name_types(properties, "clients");
    out.services = name_types(properties, "services");
  }
  void read(const Value& properties, TopicProperties& out) {
    out.types = strings(properties, "types");
    out.publishers = endpoints(properties, "publishers");
    out.subscribers = endpoints(properties, "subscribers");
  }
  void read(const Value& properties, ServiceProperties& out) { out.types = strings(properties, "types"); }

  // The member names are data here, so the object is iterated, not searched:
  // {"/chatter":"std_msgs/msg/String"} gives one entry from topic to type. After a failure the map
  // holds only the entries before the bad one, and build() discards it with the rest.
  NameTypeMap name_types(const Value& parent, const char* name) {
    NameTypeMap map;
    const Value* v = object(parent, name);
    if (v == nullptr) return map;
    map.reserve(v->MemberCount());
    for (const auto& entry : v->GetObject()) {
      if (!entry.value.IsString()) {
        fail(name, "maps a name to something that is not a string");
        return map;
      }
      map.insert_or_assign(std::string(entry.name.GetString(), entry.name.GetStringLength()),
                           std::string(entry.value.GetString(), entry.value.GetStringLength()));
    }
    return map;
  }

  // An empty array is a valid empty list. One element of the wrong type fails the whole record.
  std::vector<std::string> strings(const Value& parent, const char* name) {
    std::vector<std::string> list;
    const Value* v = array(parent, name);
    if (v == nullptr) return list;
    list.reserve(v->Size());
    for (const Value& element : v->GetArray()) {
      if (!element.IsString()) {
        fail(name, "holds something that is not a string");
        return list;
      }
      list.emplace_back(element.GetString(), element.GetStringLength());
    }
    return list;
  }

  TopicAdded topic_added(const Value& root) {
    TopicAdded event{string(root, "name"), {}};
    if (const Value* properties = object(root, "properties")) read(*properties, event.properties);
    return event;
  }

  std::vector<EndpointInfo> endpoints(const Value& parent, const char* name) {
    std::vector<EndpointInfo> list;
    const Value* v = array(parent, name);
    if (v == nullptr) return list;
    list.reserve(v->Size());
    for (const Value& element : v->GetArray()) {
      if (!element.IsObject()) {
        fail(name, "holds something that is not an endpoint object");
        return list;
      }
      list.push_back(endpoint(element));
      // endpoint() reports only through error_; without this check each remaining object would
      // still add an empty entry.
      if (failed()) return list;
    }
    return list;
  }

  // No checks are needed between the reads: after the first failure the others return defaults,
  // and the half-filled endpoint is discarded.
  EndpointInfo endpoint(const Value& v) {
    EndpointInfo endpoint{string(v, "node_name"), string(v, "node_namespace"), string(v, "topic_type"), {}};
    const Value* qos = object(v, "qos_profile");
    if (qos == nullptr) return endpoint;
    QosProfile& p = endpoint.qos_profile;
    p.history = policy<QosHistory>(*qos, "history", kQosHistorySpellings);
    p.depth = u64(*qos, "depth");
    p.reliability = policy<QosReliability>(*qos, "reliability", kQosReliabilitySpellings);
    p.durability = policy<QosDurability>(*qos, "durability", kQosDurabilitySpellings);
    p.deadline = duration(*qos, "deadline");
    p.lifespan = duration(*qos, "lifespan");
    p.liveliness = policy<QosLiveliness>(*qos, "liveliness", kQosLivelinessSpellings);
    p.liveliness_lease_duration = duration(*qos, "liveliness_lease_duration");
    return endpoint;
  }

  Duration duration(const Value& parent, const char* name) {
    const Value* v = object(parent, name);
    if (v == nullptr) return {};
    return Duration{u64(*v, "secs"), u32(*v, "nanos")};
  }

  // The position of the text in the table becomes the enum value: "Reliable" is at index 1 of its
  // table and gives QosReliability::Reliable. The tables must therefore keep the order of the
  // enums. The match is exact, so "reliable" is refused.
  template <class Enum, std::size_t N>
  Enum policy(const Value& parent, const char* name, const std::array<std::string_view, N>& spellings) {
    const std::string text = string(parent, name);
    if (failed()) return Enum{};
    for (std::size_t i = 0; i < N; ++i) {
      if (spellings[i] == text) return static_cast<Enum>(i);
    }
    fail(name, "is no value of its QoS policy");
    return Enum{};
  }

  std::optional<std::string> error_;
};

// Parses `text` and hands the document to `build`. The parse works in buffers
// kept per thread: a record's values fit in them and only a larger one costs an
// allocation for its overflow.
template <class T, class Build>
Result<T, DecodeError> parse_with(std::string_view text, Build build) {
  // Each instantiation has its own buffers in each thread. The allocators are made anew per call
  // and start at the front again, overwriting the values of the previous parse. So build must copy
  // out what it returns, and must not start the same parse again while it reads.
  thread_local std::array<char, std::size_t{64} * 1024> value_buffer;
  thread_local std::array<char, std::size_t{4} * 1024> stack_buffer;
  rapidjson::MemoryPoolAllocator<> values(value_buffer.data(), value_buffer.size());
  rapidjson::MemoryPoolAllocator<> stack(stack_buffer.data(), stack_buffer.size());
  // The value allocator has the type rapidjson::Value uses, which lets the document pass as a
  // const Value&. It is declared after both allocators so that it is destroyed before them.
  rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                             rapidjson::MemoryPoolAllocator<>>
      document(&values, stack_buffer.size(), &stack);
  // With the length given, the text needs no terminating zero. Anything but white space after the
  // first JSON value is a parse error.
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) {
    return Unexpected{
        DecodeError{document.GetErrorOffset(),
                    std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError())}};
  }
  return build(document);
}

}  // namespace

Result<EventRecord, DecodeError> parse_json_record(std::string_view line) {
  return parse_with<EventRecord>(line, [](const Value& root) { return RecordBuilder{}.build(root); });
}

template <class Properties>
Result<Properties, DecodeError> parse_json_properties(std::string_view json) {
  return parse_with<Properties>(
      json, [](const Value& root) { return RecordBuilder{}.build_properties<Properties>(root); });
}
// The template's body is visible only here, so callers can link just against these instantiations.
// Another properties type needs a line here and a read() overload in RecordBuilder.
template Result<NodeProperties, DecodeError> parse_json_properties(std::string_view);
template Result<TopicProperties, DecodeError> parse_json_properties(std::string_view);
template Result<ServiceProperties, DecodeError> parse_json_properties(std::string_view);

}  // namespace vellumor
