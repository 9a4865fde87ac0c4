#pragma once
// The graph's health, followed record by record: the graph as the stream
// describes it, indexes of who serves and calls each service and of topics
// with one side only, and the problems the checks find, each with its
// beginning and end. A cycle costs what it changed: only the topics,
// services, actions and nodes its records touch are checked again.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diff/event.hpp"
#include "health/checks.hpp"
#include "health/condition_tracker.hpp"
#include "health/problem.hpp"

namespace vellumor {

struct HealthSettings {
  std::uint64_t grace_ms = 5000;
  std::vector<std::string> ignore;  // glob patterns of names
};

class HealthChecker {
 public:
  explicit HealthChecker(HealthSettings settings = {});

  // The next record of the stream. One with a later ts first closes the
  // cycle before it; a ts earlier than the last counts as the last. The record
  // is left holding storage the checker no longer needs (a decoder reuses it).
  void apply(EventRecord&& record);
  // Time has reached `ts` with the graph as it stands: the open cycle is
  // checked, and problems whose grace has run out by `ts` begin.
  void advance_to(std::uint64_t ts);
  // The records that follow begin another stream of the same graph (the
  // agent started again): its first cycle states the whole graph, and what
  // it leaves out has gone.
  void start_stream();

  // Beginnings and ends since the last call, in time order.
  std::vector<ProblemEvent> take_events() { return tracker_.take_events(); }
  // The problems standing now, worst first.
  [[nodiscard]] std::vector<Problem> standing() const { return tracker_.standing(); }
  // The latest moment a record or advance_to has reached.
  [[nodiscard]] std::uint64_t now() const { return now_; }

 private:
  struct NodeEntry {
    NodeProperties properties;
    std::uint64_t appeared = 0;
  };
  struct Departure {
    std::uint64_t left = 0;
    std::uint64_t lived = 0;
  };
  struct OneSided {
    std::string bucket;  // namespace, NUL, type
    bool published = false;
    bool operator==(const OneSided&) const = default;
  };
  struct Bucket {
    std::vector<std::string> published;
    std::vector<std::string> subscribed;
  };

  void close_cycle();
  void drop_what_was_not_restated();
  void add_node(NodeAdded&& event);
  void remove_node(const std::string& name);
  // An added entry takes the record's properties and leaves it the ones it
  // replaces.
  void add_topic(const std::string& name, TopicProperties& properties);
  void remove_topic(const std::string& name);
  void add_service(const std::string& name, ServiceProperties& properties);
  void remove_service(const std::string& name);
  void index_services(const std::string& node, const NodeProperties* before, const NodeProperties* after);
  void mark_service(const std::string& name);

  void check_topic_now(const std::string& name, std::vector<Condition>& found);
  void place_one_sided(const std::string& name);
  void check_bucket_now(const std::string& bucket, std::vector<Condition>& found);
  void check_service_now(const std::string& name, std::vector<Condition>& found);
  void check_action_now(const std::string& action, std::vector<Condition>& found);

  std::uint64_t grace_ms_;
  ConditionTracker tracker_;

  std::unordered_map<std::string, NodeEntry> nodes_;  // by full name
  std::unordered_map<std::string, TopicProperties> topics_;
  std::unordered_map<std::string, std::vector<std::string>> services_;  // listed types
  std::unordered_map<std::string, ServiceUse> service_use_;
  std::unordered_map<std::string, Departure> departed_;
  std::unordered_map<std::string, OneSided> one_sided_;
  std::unordered_map<std::string, Bucket> buckets_;

  std::unordered_set<std::string> dirty_topics_, dirty_services_, dirty_actions_, dirty_nodes_,
      dirty_buckets_;
  bool cycle_open_ = false;
  std::uint64_t cycle_ts_ = 0;
  std::uint64_t now_ = 0;
  bool restating_ = false;
  std::unordered_set<std::string> restated_nodes_, restated_topics_, restated_services_;
};

}  // namespace vellumor
