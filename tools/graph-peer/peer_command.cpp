/*
 * Parses command-line words and input lines into NodeSpec lists and Command values.
 * parse_command_line and parse_command both send node descriptions through parse_node, which
 * leaves the endpoint items to parse_endpoints; that in turn calls expand_name and parse_qos.
 * These share a word list and an index that each step moves past what it has consumed, so the
 * caller can judge the word left over. No state outlives a call, and an error reaches the caller
 * as a Parsed with a message and no value.
 */
#include "peer_command.hpp"

#include <charconv>
#include <limits>

namespace vellumor::graph_peer {

namespace {

// T cannot be deduced from the message, so each caller names it.
template <class T>
Parsed<T> failure(std::string error) {
  return Parsed<T>{std::nullopt, std::move(error)};
}

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one. parse_qos therefore
// rejects "reliable," because its last item is empty.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    out.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Runs of blanks count as one separator, and a carriage return is a blank, so lines ending in CRLF
// parse like the others.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Trailing blanks leave start at the end of the line, and this test keeps them from adding an
    // empty word.
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Succeeds only if the whole text is one number that fits Int. With "12x" the value is already
// overwritten when the end check fails, so callers must discard it on false.
template <class Int>
bool parse_int(std::string_view text, Int& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::optional<EndpointRole> role_of(std::string_view word) {
  if (word == "pub") return EndpointRole::Publisher;
  if (word == "sub") return EndpointRole::Subscription;
  if (word == "srv") return EndpointRole::Server;
  if (word == "cli") return EndpointRole::Client;
  return std::nullopt;
}

bool is_keyword(std::string_view word) { return word == "node" || role_of(word).has_value(); }

// Reads "ROLE NAME TYPE [QOS]" items from words[i...] for `node` until a word that starts no item.
bool parse_endpoints(const std::vector<std::string>& args, std::size_t& i, const NodeRef& node,
                     std::vector<EndpointSpec>& out, std::string& error) {
  // On success i rests on the first word that starts no item. parse_command_line then expects
  // "node" there, while parse_command accepts no word at all.
  while (i < args.size()) {
    const auto role = role_of(args[i]);
    if (!role) return true;
    // The type at i + 2 must exist: with i = 3 and five words, index 5 is past the end.
    if (i + 2 >= args.size()) {
      error = args[i] + " needs a name and a type";
      return false;
    }
    EndpointSpec spec{*role, expand_name(args[i + 1], node), args[i + 2], default_qos()};
    i += 3;
    // Any word here that is not a keyword is taken as the QoS, so a misspelt role after a type is
    // reported as an unknown QoS item.
    if (i < args.size() && !is_keyword(args[i])) {
      auto qos = parse_qos(args[i]);
      if (!qos.value) {
        error = qos.error;
        return false;
      }
      spec.qos = *qos.value;
      ++i;
    }
    out.push_back(std::move(spec));
  }
  return true;
}

// "node NAME [enclave=E] ITEMS..." from args[i...].
bool parse_node(const std::vector<std::string>& args, std::size_t& i, NodeSpec& node, std::string& error) {
  if (i >= args.size()) {
    error = "node needs a name";
    return false;
  }
  const NodeRef ref = split_node_name(args[i++]);
  // A name ending in a slash, such as "/a/", splits into a namespace and an empty name.
  if (ref.name.empty()) {
    error = "node needs a name";
    return false;
  }
  node.name = ref.name;
  node.node_namespace = ref.node_namespace;
  // The enclave is recognised only directly after the node's name; 8 is the length of "enclave=".
  if (i < args.size() && args[i].rfind("enclave=", 0) == 0) node.enclave = args[i++].substr(8);
  return parse_endpoints(args, i, ref, node.endpoints, error);
}

// Takes two digits for each byte, so "0aff" gives 10 and 255. An empty text gives an empty list,
// not an error.
Parsed<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
  if (text.size() % 2 != 0) return failure<std::vector<std::uint8_t>>("odd number of hex digits");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // For "0x" the conversion stops after the zero without an error code, so the end position has
    // to be checked too.
    if (ec != std::errc{} || end != text.data() + i + 2)
      return failure<std::vector<std::uint8_t>>("bad hex digits");
    out.push_back(byte);
  }
  return {out, {}};
}

}  // namespace

// The numbers for history, reliability and durability are those parse_qos sets for keep_last,
// reliable and volatile.
dds::EndpointQos default_qos() {
  dds::EndpointQos qos;
  qos.history = 1;
  qos.depth = 10;
  qos.reliability = 1;
  qos.durability = 2;
  qos.liveliness = 0;
  return qos;
}

Parsed<dds::RmwTime> parse_duration(std::string_view text) {
  if (text == "inf") return {dds::kRmwInfinite, {}};
  if (text == "best_available") return {dds::kRmwBestAvailable, {}};
  const std::size_t dot = text.find('.');
  dds::RmwTime time;
  // Without a dot, the substring is the whole text. Seconds are required, so ".5" fails.
  if (!parse_int(text.substr(0, dot), time.sec))
    return failure<dds::RmwTime>("bad duration '" + std::string(text) + "'");
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9 || !parse_int(fraction, time.nsec)) {
      return failure<dds::RmwTime>("bad duration '" + std::string(text) + "'");
    }
    // Scales the fraction to nanoseconds: "1.5" reads 5 and multiplies it by ten eight times,
    // giving 500000000. More than nine digits were refused above.
    for (std::size_t digits = fraction.size(); digits < 9; ++digits) time.nsec *= 10;
  }
  return {time, {}};
}

// Items are applied from left to right on top of the defaults, so a later one overrides an earlier
// one: "keep_all,depth=5" ends as keep last 5.
Parsed<dds::EndpointQos> parse_qos(std::string_view text) {
  dds::EndpointQos qos = default_qos();
  for (const std::string& item : split(text, ',')) {
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (key == "keep_all" && equals == std::string::npos) {
      qos.history = 2, qos.depth = 0;
    } else if (key == "keep_last" || key == "depth") {
      qos.history = 1;
      // "depth=5" selects keep last as well. Without a value the depth stays as it was, 10 if no
      // earlier item changed it.
      if (equals != std::string::npos && !parse_int(value, qos.depth))
        return failure<dds::EndpointQos>("bad depth '" + value + "'");
    } else if (key == "reliable") {
      qos.reliability = 1;
    } else if (key == "best_effort") {
      qos.reliability = 2;
    } else if (key == "volatile") {
      qos.durability = 2;
    } else if (key == "transient_local") {
      qos.durability = 1;
    } else if (key == "automatic") {
      qos.liveliness = 1;
    } else if (key == "manual_by_node") {
      qos.liveliness = 2;
    } else if (key == "manual_by_topic") {
      qos.liveliness = 3;
    } else if (key == "deadline" || key == "lifespan" || key == "lease") {
      // A key without "=" passes an empty value, which parse_duration rejects.
      auto duration = parse_duration(value);
      if (!duration.value) return failure<dds::EndpointQos>(duration.error);
      (key == "deadline"   ? qos.deadline
       : key == "lifespan" ? qos.lifespan
                           : qos.liveliness_lease_duration) = *duration.value;
    } else {
      return failure<dds::EndpointQos>("unknown QoS item '" + item + "'");
    }
  }
  return {qos, {}};
}

// Splits at the last slash: "/a/b/talker" gives "talker" in "/a/b". Both "/talker" and "talker"
// land in the root namespace "/".
NodeRef split_node_name(std::string_view fully_qualified) {
  const std::size_t slash = fully_qualified.rfind('/');
  if (slash == std::string_view::npos) return NodeRef{std::string(fully_qualified), "/"};
  const std::string_view ns = fully_qualified.substr(0, slash);
  return NodeRef{std::string(fully_qualified.substr(slash + 1)), ns.empty() ? "/" : std::string(ns)};
}

// For node talker in /a, "chatter" becomes "/a/chatter" and "~/x" becomes "/a/talker/x". A name
// that starts with a slash is returned unchanged.
std::string expand_name(std::string_view name, const NodeRef& node) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  // The root namespace counts as empty here, otherwise the joined names would begin with two
  // slashes.
  const std::string base = node.node_namespace == "/" ? "" : node.node_namespace;
  if (name.substr(0, 2) == "~/") return base + "/" + node.name + std::string(name.substr(1));
  if (name == "~") return base + "/" + node.name;
  return base + "/" + std::string(name);
}

// No words give an empty list rather than an error, and one bad node discards those already
// parsed.
Parsed<std::vector<NodeSpec>> parse_command_line(const std::vector<std::string>& args) {
  std::vector<NodeSpec> nodes;
  std::size_t i = 0;
  std::string error;
  while (i < args.size()) {
    if (args[i] != "node") return failure<std::vector<NodeSpec>>("expected 'node', got '" + args[i] + "'");
    ++i;
    NodeSpec node;
    if (!parse_node(args, i, node, error)) return failure<std::vector<NodeSpec>>(error);
    nodes.push_back(std::move(node));
  }
  return {nodes, {}};
}

Parsed<Command> parse_command(std::string_view line) {
  const std::vector<std::string> args = words(line);
  // The result has neither value nor error, so a caller must look at the error to tell a blank
  // line from a bad one.
  if (args.empty()) return {};
  const std::string& verb = args[0];
  std::size_t i = 1;
  std::string error;
  if (verb == "node") {
    NodeSpec node;
    if (!parse_node(args, i, node, error)) return failure<Command>(error);
    // A line describes one node; a second "node" word stops parse_endpoints and is refused here.
    if (i != args.size()) return failure<Command>("unexpected '" + args[i] + "'");
    return {Command{AddNode{std::move(node)}}, {}};
  }
  if (verb == "quit" && args.size() == 1) return {Command{Quit{}}, {}};
  if (verb == "matches" && args.size() == 1) return {Command{Matches{}}, {}};
  // The bytes are the last word, and an enclave may stand before them; without one it is "/".
  if (verb == "discovery-bytes" && (args.size() == 2 || args.size() == 3)) {
    auto bytes = parse_hex(args.back());
    if (!bytes.value) return failure<Command>(bytes.error);
    return {Command{PublishDiscoveryBytes{args.size() == 3 ? args[1] : "/", std::move(*bytes.value)}}, {}};
  }
  if ((verb == "add" || verb == "del") && args.size() >= 2) {
    const NodeRef node = split_node_name(args[1]);
    i = 2;
    if (verb == "del") {
      if (args.size() == 2) return {Command{RemoveNode{node}}, {}};
      const auto role = role_of(args[2]);
      if (!role || args.size() != 4) return failure<Command>("usage: del NODE [pub|sub|srv|cli NAME]");
      // The name is expanded as parse_endpoints does it for "add", so the same short name leads to
      // the same full name in both commands.
      return {Command{RemoveEndpoint{node, *role, expand_name(args[3], node)}}, {}};
    }
    std::vector<EndpointSpec> endpoints;
    if (!parse_endpoints(args, i, node, endpoints, error)) return failure<Command>(error);
    // Refuses leftover words, and also an "add" that lists no endpoints.
    if (i != args.size() || endpoints.empty()) return failure<Command>("usage: add NODE ITEMS...");
    return {Command{AddEndpoints{node, std::move(endpoints)}}, {}};
  }
  // Known verbs with the wrong number of words end here too, such as "quit now".
  return failure<Command>("unknown command '" + verb + "'");
}

}  // namespace vellumor::graph_peer
