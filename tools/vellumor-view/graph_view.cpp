#include "graph_view.hpp"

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

std::string GraphView::graph_json(std::uint64_t cycle) const {
  std::lock_guard lock(mutex_);
  const auto& cycles = recording_.cycles();
  if (cycles.empty()) return "{\"cycle\":-1}";
  if (cycle >= cycles.size()) cycle = cycles.size() - 1;
  if (cycle == cached_cycle_ && cycles[cycle].records == cached_records_) return cached_;

  GraphState state = cycle == 0 ? GraphState{} : recording_.state_at(cycle - 1);
  Changes changes;
  recording_.for_each_record(cycle, cycle + 1, [&](EventRecord&& record) {
    std::visit(Classify{state, changes}, record.event);
    state.apply(std::move(record));
  });
  std::string out =
      "{\"cycle\":" + std::to_string(cycle) + ",\"ts\":" + std::to_string(cycles[cycle].ts) + ",\"graph\":";
  encode_graph_document(cycles[cycle].ts, state, out);
  out += ",\"changes\":{\"added\":[" + changes.added + "],\"changed\":[" + changes.changed +
         "],\"removed\":[" + changes.removed + "]}}";
  cached_cycle_ = cycle;
  cached_records_ = cycles[cycle].records;
  cached_ = out;
  return out;
}

std::string GraphView::cycle_at_json(std::uint64_t ms) const {
  std::lock_guard lock(mutex_);
  const auto cycle = recording_.last_cycle_at_or_before(ms);
  return "{\"cycle\":" + std::to_string(cycle.value_or(0)) + "}";
}

}  // namespace vellumor
