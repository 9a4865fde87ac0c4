/*
 * Turns JSON text into a Script of graph states, faults and flags. load_script reads the file and
 * hands the text to parse_script, which descends through read_script, read_state and the smaller
 * readers. Most readers take a value together with its path in the document, such as
 * script.topics[0].name, for use in messages. The first problem ends the reading: fail throws a
 * ScriptError carrying that path, and parse_script returns the message in place of a Script.
 * Within a state, topics are read before nodes, because a node's publishers and subscribers
 * default to what the topics' endpoints say.
 */
#include "load_script.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/backend.hpp"

namespace vellumor::rcl_lite::scripted {
namespace {

using nlohmann::json;

// Thrown inside the reader only; load_script turns it into its message.
struct ScriptError {
  std::string message;
};

// Being noreturn, it lets value-returning functions such as read_string and read_null end in a
// call to it without a return statement.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScriptError{where + ": " + what};
}

// Paths grow as the readers descend: "script" with key "topics" gives script.topics, and index 0
// then gives script.topics[0].
std::string at_key(const std::string& where, std::string_view key) { return where + "." + std::string(key); }
std::string at_index(const std::string& where, std::size_t i) {
  return where + "[" + std::to_string(i) + "]";
}

// Refuses keys outside the list, so that a misspelt optional key is an error and not silently
// taken as absent. Callers run object_at first, as this expects an object.
void allow_keys(const json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) fail(where, "unknown key \"" + key + "\"");
  }
}

// Hands back the same reference it was given, so the check can wrap a value in place; the result
// lives only as long as the parsed document.
const json& array_at(const json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "expected an array");
  return value;
}

const json& object_at(const json& value, const std::string& where) {
  if (!value.is_object()) fail(where, "expected an object");
  return value;
}

// Returns 0 to 15, or -1 for anything else, which decode_hex tests before combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_hex(const std::string& hex, const std::string& where) {
  // The loop reads two characters at a time, so an odd length has to be refused before hex[i + 1]
  // is touched.
  if (hex.size() % 2 != 0) fail(where, "hex text has an odd number of digits");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_digit(hex[i]);
    int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) fail(where, "hex text holds a character that is not a hex digit");
    // "4a" becomes 4 * 16 + 10 = 74, one byte. The result may hold zero bytes, so its length
    // counts and not a terminator.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// A string, or {"hex": "..."} for bytes JSON text cannot hold.
std::string read_string(const json& value, const std::string& where) {
  if (value.is_string()) return value.get<std::string>();
  // The size test refuses an object with further keys beside "hex", which would otherwise go
  // unnoticed.
  if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
    return decode_hex(value["hex"].get<std::string>(), at_key(where, "hex"));
  }
  fail(where, "expected a string or {\"hex\": \"...\"}");
}

std::string read_string_or(const json& object, std::string_view key, const std::string& where,
                           std::string fallback) {
  // Indexing a const json object with an absent key is not allowed, so contains decides first. A
  // key that is present but of the wrong kind fails and does not use the fallback.
  return object.contains(key) ? read_string(object[std::string(key)], at_key(where, key))
                              : std::move(fallback);
}

std::vector<std::string> read_strings(const json& value, const std::string& where) {
  std::vector<std::string> strings;
  // The array check sits in the loop condition, so it runs before the first element is read, even
  // when the list turns out empty.
  for (std::size_t i = 0; i < array_at(value, where).size(); ++i)
    strings.push_back(read_string(value[i], at_index(where, i)));
  return strings;
}

std::uint64_t read_u64(const json& value, const std::string& where) {
  // The parser stores a non-negative integer literal as unsigned, so -1 and 1.0 are refused; a
  // literal of 2^64 or more is stored as floating point and refused too.
  if (!value.is_number_unsigned()) fail(where, "expected a whole number from 0 to 2^64-1");
  return value.get<std::uint64_t>();
}

std::int64_t read_integer(const json& value, const std::string& where, std::int64_t low, std::int64_t high) {
  if (!value.is_number_integer()) fail(where, "expected a whole number");
  // Big unsigned numbers are compared before the signed conversion: 18446744073709551615 would
  // otherwise turn into -1 and pass a 32-bit range. The cast of high needs it to be non-negative.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
    fail(where, "number out of range");
  }
  std::int64_t number = value.get<std::int64_t>();
  if (number < low || number > high) fail(where, "number out of range");
  return number;
}

bool read_bool(const json& value, const std::string& where) {
  if (!value.is_boolean()) fail(where, "expected true or false");
  return value.get<bool>();
}

// [name, [types...]] pairs in order.
std::vector<NameAndTypes> read_names_and_types(const json& value, const std::string& where) {
  std::vector<NameAndTypes> entries;
  for (std::size_t i = 0; i < array_at(value, where).size(); ++i) {
    std::string here = at_index(where, i);
    const json& pair = value[i];
    // The pair's shape is checked before its halves are read, so pair[0] and pair[1] exist. An
    // empty type list is accepted.
    if (!pair.is_array() || pair.size() != 2) fail(here, "expected [name, [types...]]");
    entries.push_back({read_string(pair[0], at_index(here, 0)), read_strings(pair[1], at_index(here, 1))});
  }
  return entries;
}

constexpr rmw_time_t kInfinite = RMW_DURATION_INFINITE;

// [sec, nsec] or "infinite".
rmw_time_t read_time(const json& value, const std::string& where) {
  // Any other string falls through to the array test and fails there.
  if (value.is_string() && value.get<std::string>() == "infinite") return kInfinite;
  if (!value.is_array() || value.size() != 2) fail(where, "expected [sec, nsec] or \"infinite\"");
  return {read_u64(value[0], at_index(where, 0)), read_u64(value[1], at_index(where, 1))};
}

// Takes any 32-bit integer, named by the enum or not, so a script can report values like 77 that
// the policies do not define.
template <typename Enum>
Enum read_policy(const json& value, const std::string& where) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  return static_cast<Enum>(read_integer(value, where, low, high));
}

// What discovery reports for an endpoint created with the default profile.
rmw_qos_profile_t default_qos() {
  // The braces zero the whole profile first, which leaves avoid_ros_namespace_conventions false.
  rmw_qos_profile_t qos{};
  qos.history = RMW_QOS_POLICY_HISTORY_KEEP_LAST;
  qos.depth = 10;
  qos.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  qos.durability = RMW_QOS_POLICY_DURABILITY_VOLATILE;
  qos.deadline = kInfinite;
  qos.lifespan = kInfinite;
  qos.liveliness = RMW_QOS_POLICY_LIVELINESS_AUTOMATIC;
  qos.liveliness_lease_duration = kInfinite;
  return qos;
}

rmw_qos_profile_t read_qos(const json& value, const std::string& where) {
  object_at(value, where);
  allow_keys(value, where,
             {"history", "depth", "reliability", "durability", "deadline", "lifespan", "liveliness", "lease",
              "avoid_ros_namespace_conventions"});
  // Keys left out keep these defaults: {"depth": 1} is still keep last, reliable and volatile. A
  // value that is given is stored unchanged, so reliability 0 stays the system default and is not
  // resolved to reliable.
  rmw_qos_profile_t qos = default_qos();
  auto has = [&](const char* key) { return value.contains(key); };
  if (has("history"))
    qos.history = read_policy<rmw_qos_history_policy_t>(value["history"], at_key(where, "history"));
  if (has("depth")) qos.depth = read_u64(value["depth"], at_key(where, "depth"));
  if (has("reliability")) {
    qos.reliability =
        read_policy<rmw_qos_reliability_policy_t>(value["reliability"], at_key(where, "reliability"));
  }
  if (has("durability")) {
    qos.durability =
        read_policy<rmw_qos_durability_policy_t>(value["durability"], at_key(where, "durability"));
  }
  if (has("deadline")) qos.deadline = read_time(value["deadline"], at_key(where, "deadline"));
  if (has("lifespan")) qos.lifespan = read_time(value["lifespan"], at_key(where, "lifespan"));
  if (has("liveliness")) {
    qos.liveliness =
        read_policy<rmw_qos_liveliness_policy_t>(value["liveliness"], at_key(where, "liveliness"));
  }
  if (has("lease")) qos.liveliness_lease_duration = read_time(value["lease"], at_key(where, "lease"));
  if (has("avoid_ros_namespace_conventions")) {
    qos.avoid_ros_namespace_conventions =
        read_bool(value["avoid_ros_namespace_conventions"], at_key(where, "avoid_ros_namespace_conventions"));
  }
  return qos;
}

// The topic is still being built when this runs: its name and any declared types are set, its
// endpoint lists may not be. Only the types are used here, for the default below.
EndpointRecord read_endpoint(const json& value, const std::string& where, const ScriptTopic& topic,
                             rmw_endpoint_type_t side) {
  object_at(value, where);
  allow_keys(value, where, {"node", "namespace", "type", "qos", "gid", "type_hash", "endpoint_type"});
  if (!value.contains("node")) fail(where, "missing \"node\"");
  EndpointRecord endpoint;
  endpoint.node_name = read_string(value["node"], at_key(where, "node"));
  endpoint.node_namespace = read_string_or(value, "namespace", where, "/");
  // With declared types A and B, an endpoint without a "type" reports A, the first.
  endpoint.topic_type = read_string_or(value, "type", where, topic.types.empty() ? "" : topic.types.front());
  endpoint.endpoint_type = side;
  // Overrides the side implied by the list the endpoint stands in, so an entry under "publishers"
  // can report itself as a subscription or as an undefined kind.
  if (value.contains("endpoint_type")) {
    endpoint.endpoint_type =
        read_policy<rmw_endpoint_type_t>(value["endpoint_type"], at_key(where, "endpoint_type"));
  }
  endpoint.qos = value.contains("qos") ? read_qos(value["qos"], at_key(where, "qos")) : default_qos();
  if (value.contains("gid")) {
    std::string gid = read_string(value["gid"], at_key(where, "gid"));
    // std::copy checks no bounds, so the length has to be tested before it. A shorter GID fills
    // the leading bytes and leaves the others as the record started.
    if (gid.size() > endpoint.gid.size()) fail(at_key(where, "gid"), "longer than 16 bytes");
    std::copy(gid.begin(), gid.end(), endpoint.gid.begin());
  }
  if (value.contains("type_hash")) {
    std::string hash = read_string(value["type_hash"], at_key(where, "type_hash"));
    // Must be exact, unlike the GID: in the hex form this means 64 digits.
    if (hash.size() != ROSIDL_TYPE_HASH_SIZE) fail(at_key(where, "type_hash"), "expected 32 bytes");
    // Set only along with a hash; without "type_hash" the record keeps its initial version and
    // value.
    endpoint.topic_type_hash.version = 1;
    std::copy(hash.begin(), hash.end(), endpoint.topic_type_hash.value);
  }
  return endpoint;
}

std::vector<EndpointRecord> read_endpoints(const json& topic_json, std::string_view key,
                                           const std::string& where, const ScriptTopic& topic,
                                           rmw_endpoint_type_t side) {
  std::vector<EndpointRecord> endpoints;
  // A missing list is the same as an empty one: the topic has no endpoints on that side.
  if (!topic_json.contains(key)) return endpoints;
  std::string here = at_key(where, key);
  const json& list = array_at(topic_json[std::string(key)], here);
  for (std::size_t i = 0; i < list.size(); ++i)
    endpoints.push_back(read_endpoint(list[i], at_index(here, i), topic, side));
  return endpoints;
}

// Without "types", a topic has the types of its endpoints, first seen first.
std::vector<std::string> endpoint_types(const ScriptTopic& topic) {
  std::vector<std::string> types;
  for (const auto* side : {&topic.publishers, &topic.subscriptions}) {
    for (const auto& endpoint : *side) {
      // A linear search keeps first-seen order, which a set would lose: publishers of A, B and
      // subscriptions of B, C give A, B, C.
      if (std::find(types.begin(), types.end(), endpoint.topic_type) == types.end()) {
        types.push_back(endpoint.topic_type);
      }
    }
  }
  return types;
}

ScriptTopic read_topic(const json& value, const std::string& where) {
  object_at(value, where);
  allow_keys(value, where, {"name", "types", "publishers", "subscriptions"});
  if (!value.contains("name")) fail(where, "missing \"name\"");
  ScriptTopic topic;
  topic.name = read_string(value["name"], at_key(where, "name"));
  // Has to come before the endpoints, since read_endpoint takes its default type from topic.types.
  if (value.contains("types")) topic.types = read_strings(value["types"], at_key(where, "types"));
  topic.publishers = read_endpoints(value, "publishers", where, topic, RMW_ENDPOINT_PUBLISHER);
  topic.subscriptions = read_endpoints(value, "subscriptions", where, topic, RMW_ENDPOINT_SUBSCRIPTION);
  // Tests for the key and not for an empty list, so an explicit "types": [] stays empty even when
  // endpoints have types.
  if (!value.contains("types")) topic.types = endpoint_types(topic);
  return topic;
}

// The by-node list a node's endpoints on the state's topics give, topic order, one type per endpoint.
std::vector<NameAndTypes> derived_entities(const ScriptNode& node, const std::vector<ScriptTopic>& topics,
                                           bool publishers) {
  std::vector<NameAndTypes> entries;
  for (const auto& topic : topics) {
    // One entry per topic in the state, so two topics with the same name are not joined.
    NameAndTypes entry{topic.name, {}};
    for (const auto& endpoint : publishers ? topic.publishers : topic.subscriptions) {
      // Name and namespace must both match exactly; an endpoint naming a node absent from the
      // script's list is simply never claimed.
      bool mine = endpoint.node_name == node.name && endpoint.node_namespace == node.namespace_;
      bool known =
          std::find(entry.types.begin(), entry.types.end(), endpoint.topic_type) != entry.types.end();
      if (mine && !known) entry.types.push_back(endpoint.topic_type);
    }
    // Topics on which the node has no endpoint on this side are left out.
    if (!entry.types.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// "/ns/name" (a node given as a string): the part after the last "/" is the name.
ScriptNode node_from_path(const std::string& path) {
  ScriptNode node;
  std::size_t slash = path.rfind('/');
  // A path without any slash is all name, and the namespace stays as ScriptNode starts it.
  if (slash == std::string::npos) {
    node.name = path;
  } else {
    node.name = path.substr(slash + 1);
    // "/ns/sub/cam" gives name cam in /ns/sub. For "/cam" the text before the slash is empty, so
    // the root namespace is written out.
    node.namespace_ = slash == 0 ? "/" : path.substr(0, slash);
  }
  return node;
}

ScriptNode read_node(const json& value, const std::string& where, const std::vector<ScriptTopic>& topics) {
  ScriptNode node;
  // A string is always a path here; the {"hex": ...} form would count as an object and fail on its
  // key, so such names go under "name".
  if (value.is_string()) {
    node = node_from_path(value.get<std::string>());
  } else {
    object_at(value, where);
    allow_keys(value, where,
               {"name", "namespace", "enclave", "publishers", "subscribers", "services", "clients"});
    if (!value.contains("name")) fail(where, "missing \"name\"");
    node.name = read_string(value["name"], at_key(where, "name"));
    node.namespace_ = read_string_or(value, "namespace", where, "/");
    node.enclave = read_string_or(value, "enclave", where, "/");
  }
  // A list that is given, even an empty one, replaces the fallback completely and is not merged
  // with it. A node written as a string has no keys, so it takes the fallbacks.
  auto list = [&](const char* key, std::vector<NameAndTypes> fallback) {
    if (!value.is_object() || !value.contains(key)) return fallback;
    return read_names_and_types(value[key], at_key(where, key));
  };
  // node must have its name and namespace by now, because derived_entities matches endpoints
  // against them.
  node.publishers = list("publishers", derived_entities(node, topics, true));
  node.subscribers = list("subscribers", derived_entities(node, topics, false));
  node.services = list("services", {});
  node.clients = list("clients", {});
  return node;
}

// The caller passes the allowed keys because a single-state script shares its object with
// script-wide keys such as "faults" and "loop", which are not read here.
GraphState read_state(const json& value, const std::string& where,
                      std::initializer_list<std::string_view> keys) {
  object_at(value, where);
  allow_keys(value, where, keys);
  GraphState state;
  // Read ahead of the nodes whatever the order in the text, as read_node searches the finished
  // topics.
  if (value.contains("topics")) {
    std::string here = at_key(where, "topics");
    const json& list = array_at(value["topics"], here);
    for (std::size_t i = 0; i < list.size(); ++i)
      state.topics.push_back(read_topic(list[i], at_index(here, i)));
  }
  if (value.contains("nodes")) {
    std::string here = at_key(where, "nodes");
    const json& list = array_at(value["nodes"], here);
    for (std::size_t i = 0; i < list.size(); ++i) {
      state.nodes.push_back(read_node(list[i], at_index(here, i), state.topics));
    }
  }
  // Stands on its own: these are not gathered from the "services" lists of the nodes.
  if (value.contains("services"))
    state.services = read_names_and_types(value["services"], at_key(where, "services"));
  return state;
}

bool is_call_name(const std::string& name) {
  return std::find(std::begin(kCallNames), std::end(kCallNames), name) != std::end(kCallNames);
}

// rfind with position 0 tests for a prefix. It excludes names such as rcl_names_and_types_fini,
// which contain the words but do not begin with rcl_get_.
bool is_names_and_types_query(const std::string& call) {
  return call.find("names_and_types") != std::string::npos && call.rfind("rcl_get_", 0) == 0;
}

bool is_endpoint_query(const std::string& call) { return call.find("_info_by_topic") != std::string::npos; }

// Each pointer name is accepted only with the kind of call that returns it, so "info_array" with a
// names-and-types query is refused.
NullPointer read_null(const json& value, const std::string& where, const std::string& call) {
  std::string pointer = read_string(value, where);
  if (pointer == "names.data" && is_names_and_types_query(call)) return NullPointer::NamesData;
  if (pointer == "types" && is_names_and_types_query(call)) return NullPointer::Types;
  if (pointer == "info_array" && is_endpoint_query(call)) return NullPointer::InfoArray;
  fail(where, "\"" + pointer + "\" is not a pointer " + call + " returns");
}

Fault read_fault(const json& value, const std::string& where) {
  object_at(value, where);
  allow_keys(value, where, {"call", "at", "from", "return", "null", "lengths", "throw"});
  Fault fault;
  if (!value.contains("call")) fail(where, "missing \"call\"");
  fault.call = read_string(value["call"], at_key(where, "call"));
  // Checked here so that a mistyped call name is reported and does not become a fault that matches
  // nothing.
  if (!is_call_name(fault.call)) fail(at_key(where, "call"), "no such call: \"" + fault.call + "\"");
  // The two tests are equal when both keys are present or both absent, and either case is refused.
  if (value.contains("at") == value.contains("from"))
    fail(where, "expected exactly one of \"at\" and \"from\"");
  fault.from_then_on = value.contains("from");
  const char* when = fault.from_then_on ? "from" : "at";
  fault.at = read_u64(value[when], at_key(where, when));
  // The first use is 1, so 0 could never be reached.
  if (fault.at == 0) fail(at_key(where, when), "uses are counted from 1");
  if (value.contains("return")) {
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    fault.code = static_cast<std::int32_t>(read_integer(value["return"], at_key(where, "return"), low, high));
  }
  // Depends on fault.call, which is why the call is read and checked first.
  if (value.contains("null")) fault.null = read_null(value["null"], at_key(where, "null"), fault.call);
  if (value.contains("lengths")) {
    std::string here = at_key(where, "lengths");
    if (fault.call != "rcl_get_node_names_with_enclaves")
      fail(here, "only for rcl_get_node_names_with_enclaves");
    const json& list = array_at(value["lengths"], here);
    // The size is fixed before the three reads, so the indices below exist; order is names,
    // namespaces, enclaves.
    if (list.size() != 3) fail(here, "expected [names, namespaces, enclaves]");
    fault.lengths = {read_u64(list[0], at_index(here, 0)), read_u64(list[1], at_index(here, 1)),
                     read_u64(list[2], at_index(here, 2))};
  }
  if (value.contains("throw")) {
    fault.exception = read_string(value["throw"], at_key(where, "throw"));
    if (fault.exception != "bad_alloc" && fault.exception != "out_of_range")
      fail(at_key(where, "throw"), "expected \"bad_alloc\" or \"out_of_range\"");
  }
  // A fault needs at least one effect, but several may be combined, such as "return" with "null".
  if (!fault.code && fault.null == NullPointer::None && !fault.lengths && !fault.exception) {
    fail(where, "expected \"return\", \"null\", \"lengths\" or \"throw\"");
  }
  return fault;
}

Script read_script(const json& value) {
  const std::string where = "script";
  object_at(value, where);
  Script script;
  // The presence of "states" selects the form. With it, a "nodes" or "topics" key at the top is
  // refused as unknown, so the two forms cannot be mixed.
  if (value.contains("states")) {
    allow_keys(value, where, {"states", "faults", "agent_first", "loop"});
    std::string here = at_key(where, "states");
    const json& list = array_at(value["states"], here);
    // Together with the single-state form below, this ensures that a Script from here has at least
    // one state.
    if (list.empty()) fail(here, "expected at least one state");
    for (std::size_t i = 0; i < list.size(); ++i) {
      script.states.push_back(read_state(list[i], at_index(here, i), {"nodes", "topics", "services"}));
    }
  } else {
    // One state, written at the top.
    script.states.push_back(
        read_state(value, where, {"nodes", "topics", "services", "faults", "agent_first", "loop"}));
  }
  // Faults belong to the whole script and not to one state. They are read after the states, so an
  // error in a state is reported first.
  if (value.contains("faults")) {
    std::string here = at_key(where, "faults");
    const json& list = array_at(value["faults"], here);
    for (std::size_t i = 0; i < list.size(); ++i)
      script.faults.push_back(read_fault(list[i], at_index(here, i)));
  }
  if (value.contains("agent_first"))
    script.agent_first = read_bool(value["agent_first"], at_key(where, "agent_first"));
  if (value.contains("loop")) script.loop = read_bool(value["loop"], at_key(where, "loop"));
  return script;
}

}  // namespace

std::variant<Script, std::string> parse_script(const std::string& text) {
  try {
    return read_script(json::parse(text));
  } catch (const json::exception& error) {
    return std::string(error.what());  // the parser's message, with the line and column
  } catch (const ScriptError& error) {
    return error.message;
  }
}

std::variant<Script, std::string> load_script(const std::string& path) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream file(path, std::ios::binary);
  if (!file) return "RCL_LITE_SCRIPT " + path + ": cannot open the file";
  // Read through iterators: a stream's operator<< would swallow std::bad_alloc and hand on a cut text.
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto script = parse_script(text);
  // Errors found in the text get the file's path in front, so the message names both the file and
  // the place in it. message points into script, and the new string is built before script goes
  // away.
  if (auto* message = std::get_if<std::string>(&script)) return "RCL_LITE_SCRIPT " + path + ": " + *message;
  return script;
}

}  // namespace vellumor::rcl_lite::scripted
