/*
 * Records sharing a ts form a cycle: applying them only updates the graph, its indexes and the
 * sets of dirty names. Closing the cycle runs the checks on those names and hands each result to
 * the tracker, which decides when problems begin and end. A cycle closes when a record with a
 * later ts arrives, when time is advanced or when another stream starts, so the checks see a
 * complete cycle and not a half-applied one. A change to the graph that marks nothing dirty is not
 * checked again.
 */
#include "health/health_checker.hpp"

#include <algorithm>
#include <variant>

#include "health/graph_names.hpp"
#include "model/entry_id.hpp"

namespace vellumor {
namespace {

template <class List>
void erase_value(List& list, const std::string& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

void erase_use(std::vector<std::pair<std::string, std::string>>& uses, const std::string& node) {
  std::erase_if(uses, [&](const auto& use) { return use.first == node; });
}

}  // namespace

HealthChecker::HealthChecker(HealthSettings settings)
    : grace_ms_(settings.grace_ms), tracker_(settings.grace_ms, std::move(settings.ignore)) {}

void HealthChecker::apply(EventRecord&& record) {
  // Time never runs back, which keeps unsigned differences such as a node's lifetime from
  // wrapping. After records at 100 and 200, one at 90 joins the cycle at 200; the one at 200 had
  // closed the cycle at 100 before being applied.
  const std::uint64_t ts = std::max(record.ts, now_);
  if (cycle_open_ && ts != cycle_ts_) close_cycle();
  cycle_open_ = true;
  cycle_ts_ = now_ = ts;
  std::visit(
      [&](auto& event) {
        using Event = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<Event, NodeAdded>) {
          add_node(std::move(event));
        } else if constexpr (std::is_same_v<Event, NodeRemoved>) {
          remove_node(full_node_name(event.name, event.namespace_));
        } else if constexpr (std::is_same_v<Event, TopicAdded>) {
          add_topic(event.name, event.properties);
        } else if constexpr (std::is_same_v<Event, TopicRemoved>) {
          remove_topic(event.name);
        } else if constexpr (std::is_same_v<Event, ServiceAdded>) {
          add_service(event.name, event.properties);
        } else if constexpr (std::is_same_v<Event, ServiceRemoved>) {
          remove_service(event.name);
        }
      },
      record.event);
}

void HealthChecker::advance_to(std::uint64_t ts) {
  // The open cycle goes first, so its findings are tracked before grace periods are measured
  // against the new time. Maturing is inclusive here because no further record at that moment is
  // awaited.
  if (cycle_open_) close_cycle();
  now_ = std::max(now_, ts);
  tracker_.mature(now_, true);
}

void HealthChecker::start_stream() {
  // Closed before the flag is set; otherwise the old stream's last cycle would be taken for the
  // restatement and everything it did not mention would be dropped.
  if (cycle_open_) close_cycle();
  restating_ = true;
}

// ---- the graph and its indexes ----

void HealthChecker::add_node(NodeAdded&& event) {
  std::string name = full_node_name(event.name, event.namespace_);
  if (restating_) restated_nodes_.insert(name);
  auto [it, fresh] = nodes_.try_emplace(name);
  // Must run before the swap, while the entry still holds the old services and clients to compare
  // with the new ones.
  index_services(name, fresh ? nullptr : &it->second.properties, &event.properties);
  // Swapped, not moved: the record leaves with the old entry's storage, which
  // the decoder that wrote it reuses for the next record.
  std::swap(it->second.properties, event.properties);
  if (fresh) {
    it->second.appeared = cycle_ts_;
    // The node is back: with its departure forgotten, the dirty mark makes close_cycle report
    // nothing for it, which ends a standing problem. The name is moved only here, after its last
    // use.
    if (departed_.erase(name) != 0) dirty_nodes_.insert(std::move(name));
  }
}

void HealthChecker::remove_node(const std::string& name) {
  const auto it = nodes_.find(name);
  if (it == nodes_.end()) return;
  // Unindexed before the erase, which destroys the properties being read.
  index_services(name, &it->second.properties, nullptr);
  const std::uint64_t lived = cycle_ts_ - it->second.appeared;
  nodes_.erase(it);
  // A node seen for less than the grace was starting or a passing tool.
  if (lived >= grace_ms_ && !is_hidden(name)) {
    departed_[name] = {cycle_ts_, lived};
    dirty_nodes_.insert(name);
  }
}

void HealthChecker::add_topic(const std::string& name, TopicProperties& properties) {
  if (restating_) restated_topics_.insert(name);
  dirty_topics_.insert(name);
  TopicProperties& entry = topics_[name];
  std::swap(entry, properties);
  // The decoder's lists keep room for the longest topic it read (/rosout
  // lists every node): an entry keeps only about what it holds.
  for (auto* list : {&entry.publishers, &entry.subscribers}) {
    // A list of 3 may keep room for 10 before it is shrunk, so small changes in size don't
    // reallocate each time.
    if (list->capacity() > 2 * list->size() + 4) list->shrink_to_fit();
  }
}

void HealthChecker::remove_topic(const std::string& name) {
  if (topics_.erase(name) != 0) dirty_topics_.insert(name);
}

void HealthChecker::add_service(const std::string& name, ServiceProperties& properties) {
  if (restating_) restated_services_.insert(name);
  mark_service(name);
  std::swap(services_[name], properties.types);
}

void HealthChecker::remove_service(const std::string& name) {
  if (services_.erase(name) != 0) mark_service(name);
}

void HealthChecker::mark_service(const std::string& name) {
  dirty_services_.insert(name);
  // A part's change also affects the action as a whole, which is checked under its own name.
  if (auto part = action_part_of(name, ActionPartKind::Service)) dirty_actions_.emplace(part->action);
}

// Moves a node's entries in the index of servers and clients from what it
// served and called before to what it serves and calls now.
void HealthChecker::index_services(const std::string& node, const NodeProperties* before,
                                   const NodeProperties* after) {
  // Entries with the same name and type on both sides are skipped, so a node restated unchanged
  // marks no service dirty. One whose type changed is erased by the first loop and added again by
  // the second.
  auto update = [&](const NameTypeMap* old_map, const NameTypeMap* new_map, bool servers) {
    auto side = [&](ServiceUse & use) -> auto& { return servers ? use.servers : use.clients; };
    if (old_map != nullptr) {
      for (const auto& [name, type] : *old_map) {
        const std::string* now = new_map != nullptr ? new_map->find(name) : nullptr;
        if (now != nullptr && *now == type) continue;
        auto it = service_use_.find(name);
        if (it == service_use_.end()) continue;
        erase_use(side(it->second), node);
        if (it->second.empty()) service_use_.erase(it);
        mark_service(name);
      }
    }
    if (new_map != nullptr) {
      for (const auto& [name, type] : *new_map) {
        const std::string* was = old_map != nullptr ? old_map->find(name) : nullptr;
        if (was != nullptr && *was == type) continue;
        side(service_use_[name]).emplace_back(node, type);
        mark_service(name);
      }
    }
  };
  update(before ? &before->services : nullptr, after ? &after->services : nullptr, true);
  update(before ? &before->clients : nullptr, after ? &after->clients : nullptr, false);
}

// ---- checking what a cycle touched ----

void HealthChecker::drop_what_was_not_restated() {
  // Names are collected first because the remove methods erase from the very map being walked.
  // Going through those methods also keeps the indexes, departures and dirty marks in step.
  std::vector<std::string> gone;
  for (const auto& [name, entry] : nodes_) {
    if (!restated_nodes_.contains(name)) gone.push_back(name);
  }
  for (const std::string& name : gone) remove_node(name);
  gone.clear();
  for (const auto& [name, topic] : topics_) {
    if (!restated_topics_.contains(name)) gone.push_back(name);
  }
  for (const std::string& name : gone) remove_topic(name);
  gone.clear();
  for (const auto& [name, types] : services_) {
    if (!restated_services_.contains(name)) gone.push_back(name);
  }
  for (const std::string& name : gone) remove_service(name);
  restating_ = false;
  restated_nodes_.clear();
  restated_topics_.clear();
  restated_services_.clear();
}

void HealthChecker::close_cycle() {
  cycle_open_ = false;
  // Exclusive: a condition whose grace ends exactly at this ts waits, since this cycle's findings
  // may still clear it.
  tracker_.mature(cycle_ts_, false);
  // Before the checks, so that the removals' dirty marks are handled in this same cycle.
  if (restating_) drop_what_was_not_restated();
  std::vector<Condition> found;
  // An empty list matters too: it ends whatever the owner showed before. The kind letter keeps a
  // topic and a service of the same name apart, and the clear makes the moved-from vector usable
  // again.
  auto settle = [&](char kind, const std::string& name) {
    tracker_.update(kind + name, std::move(found), cycle_ts_);
    found.clear();
  };
  // Topics come before buckets because checking a topic may move it between buckets and mark them
  // dirty.
  for (const std::string& name : dirty_topics_) {
    check_topic_now(name, found);
    settle('t', name);
  }
  for (const std::string& bucket : dirty_buckets_) {
    check_bucket_now(bucket, found);
    settle('b', bucket);
  }
  for (const std::string& name : dirty_services_) {
    check_service_now(name, found);
    settle('s', name);
  }
  for (const std::string& action : dirty_actions_) {
    check_action_now(action, found);
    settle('a', action);
  }
  for (const std::string& node : dirty_nodes_) {
    if (auto it = departed_.find(node); it != departed_.end()) {
      check_node_gone(node, it->second.left, it->second.lived, found);
    }
    settle('n', node);
  }
  dirty_topics_.clear();
  dirty_buckets_.clear();
  dirty_services_.clear();
  dirty_actions_.clear();
  dirty_nodes_.clear();
}

void HealthChecker::check_topic_now(const std::string& name, std::vector<Condition>& found) {
  // Runs for removed topics too, which have to leave their bucket.
  place_one_sided(name);
  if (auto it = topics_.find(name); it != topics_.end()) check_topic(name, it->second, found);
}

// Keeps the topics with one side only in buckets of one namespace and type,
// where near misses are looked for.
void HealthChecker::place_one_sided(const std::string& name) {
  std::optional<OneSided> now;
  if (auto it = topics_.find(name); it != topics_.end()) {
    const TopicProperties& topic = it->second;
    const bool published = !topic.publishers.empty(), subscribed = !topic.subscribers.empty();
    if (published != subscribed && topic.types.size() == 1 && !is_hidden(name) &&
        !is_infrastructure_topic(name, topic.types) && !action_part_of(name, ActionPartKind::Topic)) {
      now = OneSided{std::string(parent_namespace(name)) + '\0' + topic.types[0], published};
    }
  }
  const auto was = one_sided_.find(name);
  if (was != one_sided_.end() && now && was->second == *now) {
    dirty_buckets_.insert(now->bucket);  // its nodes may have changed
    return;
  }
  if (was != one_sided_.end()) {
    auto bucket = buckets_.find(was->second.bucket);
    // The bucket is dereferenced unchecked: one_sided_ and buckets_ change together, so a placed
    // topic's bucket exists. Even when emptied and erased it is marked dirty, so its near misses
    // end.
    erase_value(was->second.published ? bucket->second.published : bucket->second.subscribed, name);
    if (bucket->second.published.empty() && bucket->second.subscribed.empty()) buckets_.erase(bucket);
    dirty_buckets_.insert(was->second.bucket);
    one_sided_.erase(was);
  }
  if (now) {
    Bucket& bucket = buckets_[now->bucket];
    (now->published ? bucket.published : bucket.subscribed).push_back(name);
    dirty_buckets_.insert(now->bucket);
    // Last, since the move empties the key used just above.
    one_sided_.emplace(name, std::move(*now));
  }
}

void HealthChecker::check_bucket_now(const std::string& key, std::vector<Condition>& found) {
  const auto bucket = buckets_.find(key);
  if (bucket == buckets_.end()) return;
  auto one_sided = [&](const std::string& name) {
    // The lookup can't fail: removed topics were taken out of their buckets earlier in
    // close_cycle, and a placed topic has exactly one type.
    const TopicProperties& topic = topics_.at(name);
    OneSidedTopic side{name, topic.types[0], {}};
    for (const EndpointInfo& e : topic.publishers.empty() ? topic.subscribers : topic.publishers) {
      std::string node = full_node_name(e.node_name, e.node_namespace);
      // A node with several endpoints on the topic is named once.
      if (std::find(side.nodes.begin(), side.nodes.end(), node) == side.nodes.end())
        side.nodes.push_back(node);
    }
    return side;
  };
  for (const std::string& subscribed : bucket->second.subscribed) {
    for (const std::string& published : bucket->second.published) {
      check_near_miss(one_sided(published), one_sided(subscribed), found);
    }
  }
}

void HealthChecker::check_service_now(const std::string& name, std::vector<Condition>& found) {
  const auto listed = services_.find(name);
  const auto use = service_use_.find(name);
  const std::vector<std::string>* types = listed != services_.end() ? &listed->second : nullptr;
  const ServiceUse* users = use != service_use_.end() ? &use->second : nullptr;
  check_service_types(name, types, users, found);
  // Types are compared for every service, but missing or multiple servers are not looked for on
  // hidden ones, nor on action parts, which check_action_now handles together.
  if (users == nullptr || is_hidden(name) || action_part_of(name, ActionPartKind::Service)) return;
  std::vector<std::string> used_types;
  for (const auto& [node, type] : users->servers) used_types.push_back(type);
  for (const auto& [node, type] : users->clients) used_types.push_back(type);
  // An unlisted service is judged by the types its nodes give, so a lifecycle service is still
  // recognised.
  if (is_infrastructure_service(name, types != nullptr ? *types : used_types)) return;
  check_servers(name, false, *users, found);
}

void HealthChecker::check_action_now(const std::string& action, std::vector<Condition>& found) {
  if (is_hidden(action)) return;
  // Pools the users of the three services so the action is checked as one; a node serving all
  // three appears three times among the servers. Parts nobody uses add nothing.
  ServiceUse use;
  for (const char* part : {"/_action/send_goal", "/_action/cancel_goal", "/_action/get_result"}) {
    const auto it = service_use_.find(action + part);
    if (it == service_use_.end()) continue;
    use.servers.insert(use.servers.end(), it->second.servers.begin(), it->second.servers.end());
    use.clients.insert(use.clients.end(), it->second.clients.begin(), it->second.clients.end());
  }
  check_servers(action, true, use, found);
}

}  // namespace vellumor
