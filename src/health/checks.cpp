/*
 * Judges one topic, service, action, node or pair of topics and appends a Condition to `out` for
 * each problem found, keeping nothing between calls. Type checks gather who uses which type into
 * TypeUse records and share report_types. The QoS check first groups the publishers, then judges
 * each subscription against the groups and goes back to single publishers when something may be
 * lost. A condition carries a message, the ids of the entries involved, a subject and the names
 * that ignore patterns are matched against. The tracker builds its key from code and subject, so
 * changing values belong in the detail, not in the subject.
 */
#include "health/checks.hpp"

#include <algorithm>
#include <array>

#include "encode/json.hpp"
#include "health/graph_names.hpp"
#include "health/problem_text.hpp"
#include "health/qos_rule.hpp"
#include "model/entry_id.hpp"

namespace vellumor {
namespace {

std::string endpoint_node(const EndpointInfo& endpoint) {
  return full_node_name(endpoint.node_name, endpoint.node_namespace);
}

// Keeps the order of first appearance, which the messages and JSON lists then show, at the price
// of a linear search for each value.
void add_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::vector<std::string> node_ids(const std::vector<std::string>& nodes) {
  std::vector<std::string> ids;
  // The "n:" prefix marks a node id, so it can stand in one entity list beside the "t:" and "s:"
  // ids.
  for (const std::string& node : nodes) add_unique(ids, "n:" + node);
  return ids;
}

// ---- type_mismatch ----

struct TypeUse {
  std::string type;
  std::vector<std::string> first;   // publishers, or servers
  std::vector<std::string> second;  // subscriptions, or clients
};

// Finds the record of `type` or appends an empty one, so records stay in the order the types were
// first seen. The reference points into the vector and the next call may reallocate it: use it at
// once and don't keep it.
TypeUse& use_of(std::vector<TypeUse>& uses, const std::string& type) {
  for (TypeUse& use : uses) {
    if (use.type == type) return use;
  }
  return uses.emplace_back(TypeUse{type, {}, {}});
}

// Shared end of the topic and service type checks. The two `roles` label the first and second node
// lists in the message and, with an "s" added, become JSON keys: "publisher" gives "publishers".
// The message and the types array are built in the same loop, so both list the types in the same
// order.
void report_types(std::string_view name, std::string_view kind, const std::vector<TypeUse>& uses,
                  std::array<std::string_view, 2> roles, std::vector<Condition>& out) {
  if (uses.size() < 2) return;
  std::string message = std::string(name) + " carries " + std::to_string(uses.size()) + " types: ";
  std::vector<std::string> entities{(kind == "topic" ? "t:" : "s:") + std::string(name)};
  std::string types = "[";
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const TypeUse& use = uses[i];
    if (i > 0) {
      // With three types, the second is joined by ", " and the last by " and ": "A (...), B (...)
      // and C (...)". With two types there is just the " and ".
      message += i + 1 == uses.size() ? " and " : ", ";
      types += ',';
    }
    message += use.type;
    std::vector<std::string> holders;
    for (const std::string& node : use.first) holders.push_back(std::string(roles[0]) + ' ' + node);
    for (const std::string& node : use.second) holders.push_back(std::string(roles[1]) + ' ' + node);
    // A type without holders came from the listing alone: no endpoint, server or client given to
    // the check uses it.
    message += holders.empty() ? " (listed only)" : " (" + names_text(holders) + ")";
    // A node may hold several types or both roles, so its id is added once for the whole
    // condition.
    for (const std::string& id : node_ids(use.first)) add_unique(entities, id);
    for (const std::string& id : node_ids(use.second)) add_unique(entities, id);
    types += "{\"type\":";
    encode_json_string(use.type, types);
    types += ",\"" + std::string(roles[0]) + "s\":";
    append_json_strings(use.first, types);
    types += ",\"" + std::string(roles[1]) + "s\":";
    append_json_strings(use.second, types);
    types += '}';
  }
  types += ']';
  message += ": endpoints of different types never exchange a message.";
  out.push_back({ProblemCode::TypeMismatch,
                 Severity::Error,
                 std::string(name),
                 DetailWriter(message, entities).string(kind, name).json("types", types).finish(),
                 {std::string(name)}});
}

// Whether the topic and all its endpoints name one type (or none): the common
// case, told without gathering every endpoint's node.
bool one_type(const TopicProperties& topic) {
  // Points at the first type met and stays null until there is one. If nothing was listed, the
  // first endpoint's type becomes the reference; with no endpoints either, the answer is true.
  const std::string* only = topic.types.empty() ? nullptr : &topic.types.front();
  for (const std::string& type : topic.types) {
    if (type != *only) return false;
  }
  for (const auto* list : {&topic.publishers, &topic.subscribers}) {
    for (const EndpointInfo& e : *list) {
      if (only == nullptr) only = &e.topic_type;
      if (e.topic_type != *only) return false;
    }
  }
  return true;
}

void check_topic_types(std::string_view name, const TopicProperties& topic, std::vector<Condition>& out) {
  // A topic that passes here would give at most one TypeUse, which report_types drops anyway, so
  // the shortcut changes the cost and not the result.
  if (one_type(topic)) return;
  std::vector<TypeUse> uses;
  // Listed types go in first and without nodes, so a type that no endpoint uses still counts
  // towards the mismatch.
  for (const std::string& type : topic.types) use_of(uses, type);
  for (const EndpointInfo& e : topic.publishers)
    add_unique(use_of(uses, e.topic_type).first, endpoint_node(e));
  for (const EndpointInfo& e : topic.subscribers)
    add_unique(use_of(uses, e.topic_type).second, endpoint_node(e));
  report_types(name, "topic", uses, {"publisher", "subscription"}, out);
}

// ---- qos_incompatible ----

struct LostPublisher {
  std::string node;
  QosVerdict verdict;
  // Points into the topic's own endpoint record, so a LostPublisher must not outlive the
  // TopicProperties it was made from.
  const QosProfile* offered;
};

// Gives "node (policy offered → requested; policy offered → requested)", naming just the policies
// flagged in the verdict. The verdict's flags are indexed by the numeric value of QosPolicy, so
// the enum's values must run from 0 to kQosPolicyCount - 1.
std::string clash_text(const LostPublisher& lost, const QosProfile& requested) {
  std::string text = lost.node + " (";
  bool first = true;
  for (std::size_t i = 0; i < kQosPolicyCount; ++i) {
    if (!lost.verdict.policies[i]) continue;
    const auto policy = static_cast<QosPolicy>(i);
    if (!first) text += "; ";
    first = false;
    text += std::string(spelling(policy)) + ' ' + policy_value_text(policy, *lost.offered) + " \u2192 " +
            policy_value_text(policy, requested);
  }
  return text + ')';
}

std::string clashes_json(const std::vector<LostPublisher>& lost, const QosProfile& requested) {
  std::string json = "[";
  for (std::size_t n = 0; n < lost.size(); ++n) {
    if (n > 0) json += ',';
    json += "{\"node\":";
    encode_json_string(lost[n].node, json);
    // The incompatible and the undecided publishers share one array, so each element has to say
    // which of the two it is.
    json += lost[n].verdict.match == QosMatch::Incompatible ? ",\"match\":\"incompatible\""
                                                            : ",\"match\":\"cannot_tell\"";
    json += ",\"policies\":[";
    bool first = true;
    for (std::size_t i = 0; i < kQosPolicyCount; ++i) {
      if (!lost[n].verdict.policies[i]) continue;
      const auto policy = static_cast<QosPolicy>(i);
      if (!first) json += ',';
      first = false;
      json += "{\"policy\":\"" + std::string(spelling(policy)) + "\",\"offered\":";
      encode_json_string(policy_value_text(policy, *lost[n].offered), json);
      json += ",\"requested\":";
      encode_json_string(policy_value_text(policy, requested), json);
      json += '}';
    }
    json += "]}";
  }
  return json + ']';
}

std::string list_clashes(const std::vector<LostPublisher>& lost, const QosProfile& requested) {
  std::vector<std::string> parts;
  // A node with two publishers that clash in the same way gives the same text twice, and it is
  // shown once. The counts in the message are of publishers, so they can be higher than the number
  // of texts listed.
  for (const LostPublisher& one : lost) add_unique(parts, clash_text(one, requested));
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
  return text;
}

// The topic's publishers grouped by type and by the QoS values the rule
// reads: a subscription is judged once against each group, not once against
// each publisher (/parameter_events has every node on both sides).
struct Offers {
  struct Group {
    // Both pointers refer to the group's first publisher inside the topic, which must stay alive
    // and unchanged while the Offers are in use.
    const std::string* type;
    const QosProfile* qos;
  };
  std::vector<Group> groups;
  std::vector<std::size_t> group_of;  // by publisher
};

// Puts each publisher into the first group with its type and the same verdict terms, or opens a
// new group. For three publishers of types A, A and B with equal QoS, there are two groups and
// group_of is {0, 0, 1}. It runs parallel to topic.publishers, so position p means the same
// publisher in both.
Offers offers_of(const TopicProperties& topic) {
  Offers offers;
  offers.group_of.reserve(topic.publishers.size());
  for (const EndpointInfo& pub : topic.publishers) {
    std::size_t g = 0;
    while (g < offers.groups.size() && !(*offers.groups[g].type == pub.topic_type &&
                                         same_verdict_terms(*offers.groups[g].qos, pub.qos_profile))) {
      ++g;
    }
    if (g == offers.groups.size()) offers.groups.push_back({&pub.topic_type, &pub.qos_profile});
    offers.group_of.push_back(g);
  }
  return offers;
}

// One subscription against the topic's publishers of its type. `verdicts` is
// room for one verdict a group of `offers`.
void check_subscription(std::string_view topic_name, const TopicProperties& properties, const Offers& offers,
                        std::vector<QosVerdict>& verdicts, const EndpointInfo& sub,
                        std::vector<Condition>& out) {
  // Resets the buffer that check_qos reuses for every subscription, so no verdict of the previous
  // one is left. Groups of another type keep the default verdict, which is not read, because the
  // publisher loop below skips those publishers too.
  verdicts.assign(offers.groups.size(), QosVerdict{});
  bool may_lose = false;
  for (std::size_t g = 0; g < offers.groups.size(); ++g) {
    if (*offers.groups[g].type != sub.topic_type) continue;
    verdicts[g] = qos_verdict(*offers.groups[g].qos, sub.qos_profile);
    may_lose = may_lose || verdicts[g].match != QosMatch::Compatible;
  }
  // The usual way out: every group of this type is compatible, so no publisher is visited and no
  // node name is built.
  if (!may_lose) return;
  std::vector<LostPublisher> incompatible, unknown;
  std::size_t publishers = 0;
  for (std::size_t p = 0; p < properties.publishers.size(); ++p) {
    const EndpointInfo& pub = properties.publishers[p];
    if (pub.topic_type != sub.topic_type) continue;  // a type_mismatch, not a QoS one
    // Counts publishers of the subscription's type alone; this is the total that the message and
    // publishers_of_type give.
    ++publishers;
    const QosVerdict& verdict = verdicts[offers.group_of[p]];
    if (verdict.match == QosMatch::Incompatible)
      incompatible.push_back({endpoint_node(pub), verdict, &pub.qos_profile});
    if (verdict.match == QosMatch::CannotTell)
      unknown.push_back({endpoint_node(pub), verdict, &pub.qos_profile});
  }
  if (incompatible.empty() && unknown.empty()) return;
  const std::string node = endpoint_node(sub);
  const std::string topic(topic_name);
  const QosProfile& requested = sub.qos_profile;
  std::string message;
  Severity severity = Severity::Warning;
  // An error needs every publisher of the type to be incompatible, which also means `unknown` is
  // empty. With three publishers, one incompatible, one undecided and one compatible, it stays a
  // warning that says "1 of 3 publishers" and then adds the sentence about the undecided one.
  if (incompatible.size() == publishers) {
    severity = Severity::Error;
    message = node + " receives nothing on " + topic + ": " +
              (publishers == 1 ? "its publisher cannot match its QoS: "
                               : "none of its publishers can match its QoS: ") +
              list_clashes(incompatible, requested) + '.';
  } else if (!incompatible.empty()) {
    message = node + " misses " + topic + " from " + std::to_string(incompatible.size()) + " of " +
              std::to_string(publishers) + " publishers: " + list_clashes(incompatible, requested) + '.';
  }
  if (!unknown.empty()) {
    if (!message.empty()) message += ' ';
    message += "Whether " + node + " receives " + topic + " from " + list_clashes(unknown, requested) +
               " cannot be told: a value is unknown or the system default.";
  }
  std::vector<LostPublisher> all = incompatible;
  all.insert(all.end(), unknown.begin(), unknown.end());
  std::vector<std::string> entities{topic_entry_id(topic), "n:" + node};
  // A node can publish and subscribe the same topic, or have several publishers on it, so its id
  // may already be in the list.
  for (const LostPublisher& one : all) add_unique(entities, "n:" + one.node);
  out.push_back({ProblemCode::QosIncompatible,
                 severity,
                 topic + " -> " + node,
                 DetailWriter(message, entities)
                     .string("topic", topic)
                     .string("subscription", node)
                     .number("publishers_of_type", publishers)
                     .json("lost", clashes_json(all, requested))
                     .finish(),
                 {topic, node}});
}

void check_qos(std::string_view name, const TopicProperties& topic, std::vector<Condition>& out) {
  if (topic.publishers.empty()) return;
  const Offers offers = offers_of(topic);
  std::vector<QosVerdict> verdicts;
  std::vector<std::string> done;  // one problem a subscribing node: its first subscription that has one
  for (const EndpointInfo& sub : topic.subscribers) {
    // The subject is "topic -> node", so a second problem for the same node would carry the same
    // tracker key. A subscription without a problem does not mark its node as done, and the node's
    // next subscription is still judged. The test for an empty list saves building the name while
    // nothing has been found.
    if (!done.empty() && std::find(done.begin(), done.end(), endpoint_node(sub)) != done.end()) continue;
    const std::size_t before = out.size();
    check_subscription(name, topic, offers, verdicts, sub, out);
    // Growth of `out` is the sign that check_subscription reported something, as it returns no
    // value.
    if (out.size() != before) done.push_back(endpoint_node(sub));
  }
}

// ---- dangling ----

void check_dangling(std::string_view name, const TopicProperties& topic, std::vector<Condition>& out) {
  const bool published = !topic.publishers.empty(), subscribed = !topic.subscribers.empty();
  // Equal flags mean either both sides are present or neither is; a topic that is listed but has
  // no endpoints is therefore not dangling.
  if (published == subscribed) return;
  std::vector<std::string> nodes;
  for (const EndpointInfo& e : published ? topic.publishers : topic.subscribers)
    add_unique(nodes, endpoint_node(e));
  const std::string topic_name(name);
  const std::string message =
      published ? topic_name + " is published by " + names_text(nodes) + " and nobody subscribes to it."
                : topic_name + " is subscribed by " + names_text(nodes) + " and nobody publishes it.";
  std::vector<std::string> entities{topic_entry_id(name)};
  for (const std::string& id : node_ids(nodes)) entities.push_back(id);
  out.push_back({ProblemCode::Dangling,
                 Severity::Info,
                 topic_name,
                 DetailWriter(message, entities)
                     .string("topic", topic_name)
                     .string("side", published ? "publishers" : "subscriptions")
                     .strings("nodes", nodes)
                     .finish(),
                 {topic_name}});
}

// Drops the types and repeated nodes, so a node that appears once for each of an action's services
// counts as one server or client.
std::vector<std::string> nodes_of(const std::vector<std::pair<std::string, std::string>>& uses) {
  std::vector<std::string> nodes;
  for (const auto& [node, type] : uses) add_unique(nodes, node);
  return nodes;
}

}  // namespace

void check_topic(std::string_view name, const TopicProperties& topic, std::vector<Condition>& out) {
  check_topic_types(name, topic, out);
  check_qos(name, topic, out);
  // Types and QoS are checked on every topic, but on these a missing other side is not reported.
  if (is_infrastructure_topic(name, topic.types) || is_hidden(name) ||
      action_part_of(name, ActionPartKind::Topic)) {
    return;
  }
  check_dangling(name, topic, out);
}

void check_service_types(std::string_view name, const std::vector<std::string>* listed, const ServiceUse* use,
                         std::vector<Condition>& out) {
  std::vector<TypeUse> uses;
  // Either source may be null and then adds nothing; with both null there are no uses and no
  // report. Listed types come first, as in check_topic_types, so the report keeps the same order.
  if (listed != nullptr) {
    for (const std::string& type : *listed) use_of(uses, type);
  }
  if (use != nullptr) {
    for (const auto& [node, type] : use->servers) add_unique(use_of(uses, type).first, node);
    for (const auto& [node, type] : use->clients) add_unique(use_of(uses, type).second, node);
  }
  report_types(name, "service", uses, {"server", "client"}, out);
}

void check_servers(std::string_view name, bool action, const ServiceUse& use, std::vector<Condition>& out) {
  const std::vector<std::string> servers = nodes_of(use.servers), clients = nodes_of(use.clients);
  const std::string subject(name);
  const std::string kind = action ? "action" : "service";
  std::vector<std::string> entities{action ? action_entry_id(name) : service_entry_id(name)};
  // This case needs no servers and the one below needs at least two, so at most one of them runs
  // and `entities` never mixes clients with servers. A service with exactly one serving node, or
  // with neither servers nor clients, gives no condition.
  if (servers.empty() && !clients.empty()) {
    for (const std::string& id : node_ids(clients)) entities.push_back(id);
    const std::string message = names_text(clients) + (clients.size() == 1 ? " calls the " : " call the ") +
                                kind + ' ' + subject + ", which no node serves.";
    out.push_back({ProblemCode::NoServer,
                   Severity::Warning,
                   subject,
                   DetailWriter(message, entities).string(kind, subject).strings("clients", clients).finish(),
                   {subject}});
  }
  // Counts distinct nodes, not server entries: two entries of one node are one server here.
  if (servers.size() > 1) {
    for (const std::string& id : node_ids(servers)) entities.push_back(id);
    const std::string message = "The " + kind + ' ' + subject + " is served by " +
                                std::to_string(servers.size()) + " nodes: " + names_text(servers) +
                                "; each call reaches whichever answers first.";
    out.push_back({ProblemCode::ManyServers,
                   Severity::Warning,
                   subject,
                   DetailWriter(message, entities).string(kind, subject).strings("servers", servers).finish(),
                   {subject}});
  }
}

// The message shows the time and the span as readable text, while the detail keeps the raw numbers
// beside it. No test is made here of whether the node's leaving matters; each call adds one
// condition.
void check_node_gone(const std::string& node, std::uint64_t left, std::uint64_t lived_ms,
                     std::vector<Condition>& out) {
  const std::string message =
      node + " left the graph at " + utc_text(left) + ", after " + span_text(lived_ms) + " in it.";
  out.push_back({ProblemCode::NodeGone,
                 Severity::Error,
                 node,
                 DetailWriter(message, {"n:" + node})
                     .string("node", node)
                     .number("left", left)
                     .number("lived_ms", lived_ms)
                     .finish(),
                 {node}});
}

// Levenshtein distance in a single row: after round i, row[j] holds the edits from the first i
// bytes of `a` to the first j bytes of `b`. Above the limit the result just means "too many": it
// may be limit + 1 or the real distance. It compares bytes, so one changed non-ASCII character can
// cost more than one edit.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t longer = std::max(a.size(), b.size()), shorter = std::min(a.size(), b.size());
  // The difference in length is a lower bound on the edits. With a limit of 2, "scan" against
  // "scan_raw" differs by 4, so 3 is returned without filling a row.
  if (longer - shorter > limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Saves the previous round's row[0] before it is overwritten; in the inner loop `diagonal` is
    // the previous round's row[j - 1], needed for a replacement or a match.
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    // The smallest value in a row never falls in later rounds, so once it is over the limit the
    // final distance must be too.
    if (best > limit) return limit + 1;
  }
  return row[b.size()];
}

// Compares just the last parts of the two names, so topics that differ in namespace alone have
// distance 0 and are reported. The types are not compared here and the message gives the
// subscribed topic's type for both: the caller must pair topics of one type.
void check_near_miss(const OneSidedTopic& published, const OneSidedTopic& subscribed,
                     std::vector<Condition>& out) {
  // A slip of a key or two, in a name long enough that two edits are not a
  // different word.
  constexpr std::size_t kMaxEdits = 2;
  const std::string_view a = last_part(published.name), b = last_part(subscribed.name);
  const std::size_t distance = edit_distance(a, b, kMaxEdits);
  // Requires four bytes of the shorter name for each edit: one edit needs at least 4 and two need
  // at least 8. So "scan" and "scam" pass with 1 * 4 = 4, while "odom" and "odds" fail with 2 * 4
  // = 8.
  if (distance > kMaxEdits || distance * 4 > std::min(a.size(), b.size())) return;
  const std::string message =
      names_text(subscribed.nodes) + (subscribed.nodes.size() == 1 ? " subscribes to " : " subscribe to ") +
      subscribed.name + ", which nobody publishes, and " + names_text(published.nodes) +
      (published.nodes.size() == 1 ? " publishes " : " publish ") + published.name +
      ", which nobody subscribes to; both carry " + subscribed.type +
      ". A candidate: a typo in a name or a remap, or a counterpart that has not started yet.";
  std::vector<std::string> entities{topic_entry_id(subscribed.name), topic_entry_id(published.name)};
  // One node may subscribe the one topic and publish the other, so ids are added without repeats.
  for (const std::string& id : node_ids(subscribed.nodes)) add_unique(entities, id);
  for (const std::string& id : node_ids(published.nodes)) add_unique(entities, id);
  out.push_back({ProblemCode::NearMiss,
                 Severity::Warning,
                 subscribed.name + " ~ " + published.name,
                 DetailWriter(message, entities)
                     .string("subscribed", subscribed.name)
                     .string("published", published.name)
                     .string("type", subscribed.type)
                     .number("edits", distance)
                     .finish(),
                 {subscribed.name, published.name}});
}

}  // namespace vellumor
