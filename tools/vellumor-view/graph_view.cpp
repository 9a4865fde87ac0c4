#include "graph_view.hpp"

#include <optional>
#include <string>
#include <variant>

#include "encode/json.hpp"
#include "replay/graph_document.hpp"

namespace vellumor {
namespace {

// The page names every entry by kind and full name: "n:/demo/talker",
// "t:/chatter", "s:/add_two_ints".
std::string node_id(std::string_view name, std::string_view namespace_) {
  std::string id = "n:";
  id += namespace_;
  if (id.back() != '/') id += '/';
  id += name;
  return id;
}

// A JSON string of arbitrary bytes, escaped the way the records escape theirs.
void json_string(std::string_view text, std::string& out) {
  std::string record;
  encode_json(EventRecord{0, TopicRemoved{std::string(text)}}, record);
  // {"ts":0,"type":"topic_removed","name":"..."}
  constexpr std::string_view kPrefix = "{\"ts\":0,\"type\":\"topic_removed\",\"name\":";
  out.append(record, kPrefix.size(), record.size() - kPrefix.size() - 1);
}

void problem_json(const std::optional<ReplayProblem>& problem, std::string& out) {
  if (!problem) {
    out += "null";
    return;
  }
  out += "{\"record\":" + std::to_string(problem->record) + ",\"offset\":" + std::to_string(problem->offset) +
         ",\"message\":";
  json_string(problem->message, out);
  out += '}';
}

struct Changes {
  std::string added, changed, removed;

  void mark(std::string& list, const std::string& id) {
    if (!list.empty()) list += ',';
    json_string(id, list);
  }
};

// Sorts one record of the shown cycle into added, changed or removed, by what
// the graph held before the cycle.
struct Classify {
  const GraphState& before;
  Changes& changes;

  void operator()(const Ping&) const {}
  void operator()(const NodeAdded& e) const {
    changes.mark(before.nodes.contains(NodeKey{e.name, e.namespace_}) ? changes.changed : changes.added,
                 node_id(e.name, e.namespace_));
  }
  void operator()(const NodeRemoved& e) const {
    changes.mark(changes.removed, node_id(e.name, e.namespace_));
  }
  void operator()(const TopicAdded& e) const {
    changes.mark(before.topics.contains(e.name) ? changes.changed : changes.added, "t:" + e.name);
  }
  void operator()(const TopicRemoved& e) const { changes.mark(changes.removed, "t:" + e.name); }
  void operator()(const ServiceAdded& e) const {
    changes.mark(before.services.contains(e.name) ? changes.changed : changes.added, "s:" + e.name);
  }
  void operator()(const ServiceRemoved& e) const { changes.mark(changes.removed, "s:" + e.name); }
};

// The entries of `after` that `before` lacks or holds with other properties,
// each as the graph document spells it, and the ids of those `after` lacks.
// States that come from one replay share their unchanged entries, so most
// comparisons are of two pointers.
struct Delta {
  std::string nodes, topics, services, removed;

  static void add(std::string& list) {
    if (!list.empty()) list += ',';
  }
  template <class Map, class Encode, class Id>
  void compare(const Map& before, const Map& after, std::string& list, Encode encode, Id id) {
    for (const auto& [key, properties] : after) {
      const auto it = before.find(key);
      if (it != before.end() && (it->second == properties || *it->second == *properties)) continue;
      add(list);
      encode(key, *properties, list);
    }
    for (const auto& [key, properties] : before) {
      if (after.contains(key)) continue;
      add(removed);
      json_string(id(key), removed);
    }
  }
};

Delta delta_between(const GraphState& before, const GraphState& after) {
  Delta delta;
  delta.compare(
      before.nodes, after.nodes, delta.nodes,
      [](const NodeKey& key, const NodeProperties& p, std::string& out) {
        encode_json_entry(key.name, key.namespace_, p, out);
      },
      [](const NodeKey& key) { return node_id(key.name, key.namespace_); });
  delta.compare(
      before.topics, after.topics, delta.topics,
      [](const std::string& name, const TopicProperties& p, std::string& out) {
        encode_json_entry(name, p, out);
      },
      [](const std::string& name) { return "t:" + name; });
  delta.compare(
      before.services, after.services, delta.services,
      [](const std::string& name, const ServiceProperties& p, std::string& out) {
        encode_json_entry(name, p, out);
      },
      [](const std::string& name) { return "s:" + name; });
  return delta;
}

}  // namespace

void GraphView::reserve(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  recording_.reserve(bytes);
}

void GraphView::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  recording_.append(bytes);
}

void GraphView::finish() {
  std::lock_guard lock(mutex_);
  recording_.finish();
  ended_ = true;
}

std::string GraphView::status_json() const {
  std::lock_guard lock(mutex_);
  const auto& cycles = recording_.cycles();
  std::string out = std::string("{\"live\":") + (live_ ? "true" : "false") +
                    ",\"ended\":" + (ended_ ? "true" : "false") +
                    ",\"cycles\":" + std::to_string(cycles.size()) +
                    ",\"records\":" + std::to_string(recording_.record_count());
  if (!cycles.empty()) {
    out += ",\"first_ts\":" + std::to_string(cycles.front().ts) +
           ",\"last_ts\":" + std::to_string(cycles.back().ts);
  }
  out += ",\"error\":";
  problem_json(recording_.error(), out);
  out += ",\"warning\":";
  problem_json(recording_.warning(), out);
  out += '}';
  return out;
}

std::string GraphView::graph_json(std::uint64_t cycle, std::uint64_t since) const {
  std::lock_guard lock(mutex_);
  const auto& cycles = recording_.cycles();
  if (cycles.empty()) return "{\"cycle\":-1}";
  if (cycle >= cycles.size()) cycle = cycles.size() - 1;
  const bool delta = since < cycles.size();
  if (!delta && cycle == cached_cycle_ && cycles[cycle].records == cached_records_) return cached_;

  GraphState next = cycle == 0 ? GraphState{} : state_after(cycle - 1);
  Changes changes;
  recording_.for_each_record(cycle, cycle + 1, [&](EventRecord&& record) {
    std::visit(Classify{next, changes}, record.event);
    next.apply(std::move(record));
  });
  const GraphState& state = keep(cycle, std::move(next));
  std::string out = "{\"cycle\":" + std::to_string(cycle) + ",\"ts\":" + std::to_string(cycles[cycle].ts);
  if (delta) {
    // What changed since the cycle the page shows: usually a handful of
    // entries, where the whole graph is megabytes.
    const Delta changed = delta_between(state_after(since), state);
    out += ",\"since\":" + std::to_string(since) + ",\"delta\":{\"nodes\":[" + changed.nodes +
           "],\"topics\":[" + changed.topics + "],\"services\":[" + changed.services + "],\"removed\":[" +
           changed.removed + "]}";
  } else {
    out += ",\"graph\":";
    encode_graph_document(cycles[cycle].ts, state, out);
  }
  out += ",\"changes\":{\"added\":[" + changes.added + "],\"changed\":[" + changes.changed +
         "],\"removed\":[" + changes.removed + "]}}";
  if (!delta) {
    cached_cycle_ = cycle;
    cached_records_ = cycles[cycle].records;
    cached_ = out;
  }
  return out;
}

const GraphState& GraphView::state_after(std::uint64_t cycle) const {
  const std::uint64_t records = recording_.cycles()[cycle].records;
  for (const KeptState& kept : kept_) {
    if (kept.cycle == cycle && kept.records == records) return kept.state;
  }
  return keep(cycle, recording_.state_at(cycle));
}

const GraphState& GraphView::keep(std::uint64_t cycle, GraphState&& state) const {
  KeptState& kept = kept_[next_kept_];
  next_kept_ = (next_kept_ + 1) % kept_.size();
  kept = KeptState{cycle, recording_.cycles()[cycle].records, std::move(state)};
  return kept.state;
}

std::string GraphView::cycle_at_json(std::uint64_t ms) const {
  std::lock_guard lock(mutex_);
  const auto cycle = recording_.last_cycle_at_or_before(ms);
  return "{\"cycle\":" + std::to_string(cycle.value_or(0)) + "}";
}

}  // namespace vellumor
