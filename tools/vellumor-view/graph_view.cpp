#include "graph_view.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "encode/json.hpp"
#include "json_text.hpp"
#include "model/entry_id.hpp"
#include "replay/graph_document.hpp"

namespace vellumor {
namespace {

struct Changes {
  std::string added, changed, removed;

  void mark(std::string& list, const std::string& id) {
    if (!list.empty()) list += ',';
    json_string(id, list);
  }
};

// Sorts one record of the shown cycle into added, changed or removed, by what
// the graph held before the cycle and what the cycle's records before it did
// (so the graph after each record need not be built to tell).
struct Classify {
  const GraphState& before;
  Changes& changes;
  std::unordered_map<std::string, bool>& there;  // entries the cycle touched so far: there after it?

  void added(std::string id, bool was_before) const {
    const auto touched = there.find(id);
    changes.mark((touched == there.end() ? was_before : touched->second) ? changes.changed : changes.added,
                 id);
    there[std::move(id)] = true;
  }
  void removed(std::string id) const {
    changes.mark(changes.removed, id);
    there[std::move(id)] = false;
  }
  void operator()(const Ping&) const {}
  void operator()(const NodeAdded& e) const {
    added(node_entry_id(e.name, e.namespace_), before.nodes.contains(NodeKey{e.name, e.namespace_}));
  }
  void operator()(const NodeRemoved& e) const { removed(node_entry_id(e.name, e.namespace_)); }
  void operator()(const TopicAdded& e) const {
    added(topic_entry_id(e.name), before.topics.contains(e.name));
  }
  void operator()(const TopicRemoved& e) const { removed(topic_entry_id(e.name)); }
  void operator()(const ServiceAdded& e) const {
    added(service_entry_id(e.name), before.services.contains(e.name));
  }
  void operator()(const ServiceRemoved& e) const { removed(service_entry_id(e.name)); }
};

// Hands over every entry of `after` that `before` lacks or holds with other
// properties (`differs(key, properties, was_there)`), and every key of
// `before` that `after` lacks (`gone(key)`). States that come from one replay
// share their unchanged entries, so most comparisons are of two pointers.
template <class Map, class Differs, class Gone>
void for_each_difference(const Map& before, const Map& after, Differs differs, Gone gone,
                         bool types_only = false) {
  for (const auto& [key, properties] : after) {
    const auto it = before.find(key);
    if (it != before.end() && (it->second == properties || *it->second == *properties)) continue;
    if constexpr (std::is_same_v<std::decay_t<decltype(*properties)>, TopicProperties>) {
      // A topic whose endpoints alone changed is the same to a reader that left them out.
      if (types_only && it != before.end() && it->second->types == properties->types) continue;
    }
    differs(key, *properties, it != before.end());
  }
  for (const auto& [key, properties] : before) {
    if (!after.contains(key)) gone(key);
  }
}

// Calls `each(before_map, after_map, id_of_key, kind)` for the nodes (kind 0),
// the topics (1) and the services (2).
template <class Each>
void for_each_kind(const GraphState& before, const GraphState& after, Each each) {
  each(
      before.nodes, after.nodes, [](const NodeKey& key) { return node_entry_id(key.name, key.namespace_); },
      0);
  each(
      before.topics, after.topics, [](const std::string& name) { return topic_entry_id(name); }, 1);
  each(
      before.services, after.services, [](const std::string& name) { return service_entry_id(name); }, 2);
}

// What changed from `before` to `after` as the page marks it: the changes of
// a cycle whose records do not say it (the first cycle of a later run).
Changes changes_between(const GraphState& before, const GraphState& after) {
  Changes changes;
  for_each_kind(before, after, [&changes](const auto& from, const auto& to, auto id, int) {
    for_each_difference(
        from, to,
        [&](const auto& key, const auto&, bool was_there) {
          changes.mark(was_there ? changes.changed : changes.added, id(key));
        },
        [&](const auto& key) { changes.mark(changes.removed, id(key)); });
  });
  return changes;
}

void encode_entry(const NodeKey& key, const NodeProperties& p, std::string& out, TopicEndpoints = {}) {
  encode_json_entry(key.name, key.namespace_, p, out);
}
template <class Properties>
void encode_entry(const std::string& name, const Properties& p, std::string& out, TopicEndpoints = {}) {
  encode_json_entry(name, p, out);
}
void encode_entry(const std::string& name, const TopicProperties& p, std::string& out,
                  TopicEndpoints endpoints) {
  if (endpoints == TopicEndpoints::kListed) {
    encode_json_entry(name, p, out);
  } else {
    encode_json_topic_types(name, p, out);
  }
}

void add_to(std::string& list) {
  if (!list.empty()) list += ',';
}

// The entries of `after` that `before` lacks or holds with other properties,
// each as the graph document spells it (by kind), and the ids of those `after` lacks.
struct Delta {
  std::array<std::string, 3> entries;  // nodes, topics, services
  std::string removed;
};

Delta delta_between(const GraphState& before, const GraphState& after, TopicEndpoints endpoints) {
  Delta delta;
  for_each_kind(before, after, [&delta, endpoints](const auto& from, const auto& to, auto id, int kind) {
    std::string& list = delta.entries[static_cast<std::size_t>(kind)];
    for_each_difference(
        from, to,
        [&](const auto& key, const auto& properties, bool) {
          add_to(list);
          encode_entry(key, properties, list, endpoints);
        },
        [&](const auto& key) {
          add_to(delta.removed);
          json_string(id(key), delta.removed);
        },
        endpoints == TopicEndpoints::kLeftOut);
  });
  return delta;
}

Answer unavailable(const std::string& why) { return Answer{503, error_json(why)}; }

}  // namespace

Answer GraphView::status_json() {
  // The history reads what is new without the lock, so a poll and a jump do not wait for each other's
  // queries.
  const auto refreshed = history_.refresh([this] { return lock(); });
  std::lock_guard lock(mutex_);
  forget_if_renumbered();
  const std::size_t cycles = history_.cycle_count();
  std::string out = "{\"cycles\":" + std::to_string(cycles) +
                    ",\"records\":" + std::to_string(history_.record_count()) +
                    // The cycles were renumbered when it changes: a page then asks for a whole graph.
                    ",\"generation\":" + std::to_string(history_.generation());
  if (cycles > 0) {
    out += ",\"first_ts\":" + std::to_string(history_.cycle(0).ts) +
           ",\"last_ts\":" + std::to_string(history_.cycle(cycles - 1).ts);
  }
  history_.status_members(out);
  if (!refreshed) {
    // What is known still answers; the page says why it stopped growing.
    out += ",\"unavailable\":";
    json_string(refreshed.error(), out);
  }
  out += '}';
  return Answer{200, out};
}

Answer GraphView::graph_json(std::uint64_t cycle, std::uint64_t since, std::uint64_t since_generation,
                             TopicEndpoints endpoints) {
  std::lock_guard lock(mutex_);
  forget_if_renumbered();
  // The page's cycle was numbered before the cycles were renumbered: it gets the whole graph.
  if (since_generation != kAnyGeneration && since_generation != history_.generation()) since = UINT64_MAX;
  auto answer = graph_answer(cycle, since, endpoints);
  if (!answer) return unavailable(answer.error());
  return Answer{200, std::move(*answer)};
}

Answer GraphView::topic_json(std::uint64_t cycle, const std::string& name) {
  std::lock_guard lock(mutex_);
  forget_if_renumbered();
  const std::size_t cycles = history_.cycle_count();
  Answer none{404, error_json("no topic named " + name + " at that cycle")};
  if (cycles == 0) return none;
  if (cycle >= cycles) cycle = cycles - 1;
  const auto state = state_after(cycle);
  if (!state) return unavailable(state.error());
  const auto found = (*state)->topics.find(name);
  if (found == (*state)->topics.end()) return none;
  std::string out = "{\"cycle\":" + std::to_string(cycle) + ",\"topic\":";
  encode_json_entry(name, *found->second, out);
  out += '}';
  return Answer{200, out};
}

Result<std::string, std::string> GraphView::graph_answer(std::uint64_t cycle, std::uint64_t since,
                                                         TopicEndpoints endpoints) {
  const std::size_t cycles = history_.cycle_count();
  if (cycles == 0) return std::string("{\"cycle\":-1}");
  if (cycle >= cycles) cycle = cycles - 1;
  const HistoryCycle shown = history_.cycle(cycle);
  const bool delta = since < cycles;
  Cached& cached = cached_[endpoints == TopicEndpoints::kListed ? 0 : 1];
  if (!delta && cycle == cached.cycle && shown.records == cached.records) return cached.answer;

  Changes changes;
  std::unordered_map<std::string, bool> there;
  const GraphState* state = nullptr;
  if (cycle > 0 && !shown.restart) {
    auto before = state_after(cycle - 1);
    if (!before) return Unexpected{before.error()};
    // A page stepping back and forth asks for graphs kept: the cycle's records then only say what
    // changed, and the graph (thousands of entries) is not copied to apply them again.
    const GraphState* kept = kept_after(cycle);
    GraphState next;
    if (kept == nullptr) next = **before;
    const Classify classify{**before, changes, there};
    auto read = history_.for_each_record(cycle, cycle + 1, [&](EventRecord&& record) {
      std::visit(classify, record.event);
      if (kept == nullptr) next.apply(std::move(record));
    });
    if (!read) return Unexpected{read.error()};
    state = kept != nullptr ? kept : &keep(cycle, std::move(next));
  } else {
    auto start = history_.state_before_run(cycle);
    if (!start) return Unexpected{start.error()};
    GraphState next = std::move(*start);
    auto read = history_.for_each_record(cycle, cycle + 1, [&](EventRecord&& record) {
      if (!shown.restart) std::visit(Classify{next, changes, there}, record.event);
      next.apply(std::move(record));
    });
    if (!read) return Unexpected{read.error()};
    if (shown.restart) {
      auto before = state_after(cycle - 1);
      if (!before) return Unexpected{before.error()};
      changes = changes_between(**before, next);
    }
    state = &keep(cycle, std::move(next));
  }
  std::string out = "{\"cycle\":" + std::to_string(cycle) +
                    ",\"generation\":" + std::to_string(history_.generation()) +
                    ",\"ts\":" + std::to_string(shown.ts);
  if (delta) {
    // What changed since the cycle the page shows: usually a handful of
    // entries, where the whole graph is megabytes.
    auto from = state_after(since);
    if (!from) return Unexpected{from.error()};
    const Delta changed = delta_between(**from, *state, endpoints);
    out += ",\"since\":" + std::to_string(since) + ",\"delta\":{\"nodes\":[" + changed.entries[0] +
           "],\"topics\":[" + changed.entries[1] + "],\"services\":[" + changed.entries[2] +
           "],\"removed\":[" + changed.removed + "]}";
  } else {
    out += ",\"graph\":";
    encode_graph_document(shown.ts, *state, out, endpoints);
  }
  out += ",\"changes\":{\"added\":[" + changes.added + "],\"changed\":[" + changes.changed +
         "],\"removed\":[" + changes.removed + "]}}";
  if (!delta) cached = Cached{cycle, shown.records, out};
  return out;
}

const GraphState* GraphView::kept_after(std::uint64_t cycle) {
  const std::uint64_t records = history_.cycle(cycle).records;
  for (KeptState& kept : kept_) {
    if (kept.cycle == cycle && kept.records == records) {
      kept.used = ++uses_;
      return &kept.state;
    }
  }
  return nullptr;
}

Result<const GraphState*, std::string> GraphView::state_after(std::uint64_t cycle) {
  if (const GraphState* kept = kept_after(cycle)) return kept;
  if (const KeptState* before = kept_shortly_before(cycle)) {
    // A slider dragged forward: the records since a graph kept, not the whole graph again.
    GraphState state = before->state;
    auto read = history_.for_each_record(before->cycle + 1, cycle + 1,
                                         [&state](EventRecord&& record) { state.apply(std::move(record)); });
    if (!read) return Unexpected{read.error()};
    return &keep(cycle, std::move(state));
  }
  auto state = history_.state_after(cycle);
  if (!state) return Unexpected{state.error()};
  return &keep(cycle, std::move(*state));
}

const GraphState& GraphView::keep(std::uint64_t cycle, GraphState&& state) {
  // The place of the same cycle kept before (two copies of one cycle would push out another's),
  // else of the graph used longest ago: never one of the few an answer is using.
  KeptState* place = &kept_[0];
  for (KeptState& kept : kept_) {
    if (kept.cycle == cycle) {
      place = &kept;
      break;
    }
    if (kept.used < place->used) place = &kept;
  }
  *place = KeptState{cycle, history_.cycle(cycle).records, ++uses_, std::move(state)};
  return place->state;
}

const GraphView::KeptState* GraphView::kept_shortly_before(std::uint64_t cycle) const {
  const KeptState* nearest = nullptr;
  for (const KeptState& kept : kept_) {
    if (kept.cycle >= cycle || kept.records != history_.cycle(kept.cycle).records) continue;
    if (nearest == nullptr || kept.cycle > nearest->cycle) nearest = &kept;
  }
  if (nearest == nullptr) return nullptr;
  // Few records in between, all in the same run: cheaper than the graph whole.
  const std::uint64_t most = 64 + nearest->state.entry_count() / 4;
  std::uint64_t between = 0;
  for (std::uint64_t i = nearest->cycle + 1; i <= cycle; ++i) {
    const HistoryCycle next = history_.cycle(i);
    between += next.records;
    if (next.restart || between > most) return nullptr;
  }
  return nearest;
}

void GraphView::forget_if_renumbered() {
  if (history_.generation() == generation_) return;
  generation_ = history_.generation();
  for (Cached& cached : cached_) cached.cycle = UINT64_MAX;
  for (KeptState& kept : kept_) kept.cycle = UINT64_MAX;
}

Answer GraphView::cycle_at_json(std::uint64_t ms) const {
  std::lock_guard lock(mutex_);
  const auto cycle = history_.last_cycle_at_or_before(ms);
  return Answer{200, "{\"cycle\":" + std::to_string(cycle.value_or(0)) + "}"};
}

}  // namespace vellumor
