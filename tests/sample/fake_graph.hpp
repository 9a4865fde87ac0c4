/*
 * Answers graph queries from public containers that a test fills in beforehand. Each query
 * override picks its stored value and hands it to answer(), which logs the call, looks for an
 * injected fault and otherwise copies the value out. Names that were not filled in give empty
 * results, not errors, so a test sets up just what it needs. Log and faults share the full query
 * names, while by_node uses the short keys.
 */
#pragma once
// A graph held in memory behind the graph-query interface, with failures
// injected per query and a log of the queries made.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sample/graph_queries.hpp"

namespace vellumor::testing_support {

class FakeGraph final : public GraphQueries {
 public:
  // By-node results, by query: "publishers", "subscribers", "clients", "services".
  using ByNode = std::map<std::string, NamesAndTypes>;

  // Queries return nodes in this order and duplicates are kept, so a test can list the same node
  // twice.
  std::vector<NodeEntry> nodes;
  std::map<std::pair<std::string, std::string>, ByNode> by_node;  // (name, namespace) -> results
  NamesAndTypes topics;
  std::map<std::string, std::vector<EndpointInfo>> publishers;  // topic -> endpoints
  std::map<std::string, std::vector<EndpointInfo>> subscriptions;
  NamesAndTypes services;

  // The `at`-th call (from 1) of `query` fails with `code`.
  void fail(std::string query, int at, std::int32_t code) { faults_[{std::move(query), at}] = code; }

  // Every query made, in order, by its name ("get_topic_names_and_types").
  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }

  Status<RclError> get_node_names_with_enclaves(std::vector<NodeEntry>& out) const override {
    return answer("get_node_names_with_enclaves", out, nodes);
  }
  Status<RclError> get_publisher_names_and_types_by_node(const std::string& name,
                                                         const std::string& namespace_,
                                                         NamesAndTypes& out) const override {
    // Two names are in play here: the full one is what fail() and calls() use, the short one is
    // the key inside ByNode. A misspelt short key in a test gives an empty result and no error.
    return answer("get_publisher_names_and_types_by_node", out, node_results(name, namespace_, "publishers"));
  }
  Status<RclError> get_subscriber_names_and_types_by_node(const std::string& name,
                                                          const std::string& namespace_,
                                                          NamesAndTypes& out) const override {
    return answer("get_subscriber_names_and_types_by_node", out,
                  node_results(name, namespace_, "subscribers"));
  }
  Status<RclError> get_client_names_and_types_by_node(const std::string& name, const std::string& namespace_,
                                                      NamesAndTypes& out) const override {
    return answer("get_client_names_and_types_by_node", out, node_results(name, namespace_, "clients"));
  }
  Status<RclError> get_service_names_and_types_by_node(const std::string& name, const std::string& namespace_,
                                                       NamesAndTypes& out) const override {
    return answer("get_service_names_and_types_by_node", out, node_results(name, namespace_, "services"));
  }
  Status<RclError> get_topic_names_and_types(NamesAndTypes& out) const override {
    return answer("get_topic_names_and_types", out, topics);
  }
  Status<RclError> get_service_names_and_types(NamesAndTypes& out) const override {
    return answer("get_service_names_and_types", out, services);
  }
  // The mangling flag is ignored: topics are looked up by the exact string the test stored.
  Status<RclError> get_publishers_info_by_topic(const std::string& topic, bool /*no_mangle*/,
                                                std::vector<EndpointInfo>& out) const override {
    return answer("get_publishers_info_by_topic", out, endpoints_of(publishers, topic));
  }
  Status<RclError> get_subscriptions_info_by_topic(const std::string& topic, bool /*no_mangle*/,
                                                   std::vector<EndpointInfo>& out) const override {
    return answer("get_subscriptions_info_by_topic", out, endpoints_of(subscriptions, topic));
  }

 private:
  // A missing node and a node without this query both give an empty map, so a node listed in nodes
  // needs no by_node entry. The result is a copy, which lives until the answer() call it is passed
  // to has returned.
  NamesAndTypes node_results(const std::string& name, const std::string& namespace_,
                             const std::string& query) const {
    auto node = by_node.find({name, namespace_});
    if (node == by_node.end()) return {};
    auto found = node->second.find(query);
    return found == node->second.end() ? NamesAndTypes{} : found->second;
  }

  static std::vector<EndpointInfo> endpoints_of(const std::map<std::string, std::vector<EndpointInfo>>& all,
                                                const std::string& topic) {
    auto found = all.find(topic);
    return found == all.end() ? std::vector<EndpointInfo>{} : found->second;
  }

  // Out is deduced from both arguments, so the stored value must have exactly the type of the
  // output parameter.
  template <class Out>
  Status<RclError> answer(const std::string& query, Out& out, const Out& value) const {
    // The call is logged before it is counted, so at is 1 for the first call and failed calls show
    // up in calls() too. Counting is by query name alone, across nodes and topics:
    // fail("get_publishers_info_by_topic", 3, 1) hits the third such call, whichever topic it asks
    // for.
    calls_.push_back(query);
    int at = static_cast<int>(std::count(calls_.begin(), calls_.end(), query));
    if (auto fault = faults_.find({query, at}); fault != faults_.end())
      return Unexpected{RclError{fault->second}};
    // Reached only without a fault, so a failing query leaves the caller's output as it was.
    out = value;
    return {};
  }

  // Keyed by query name and call number, so one query can fail at several calls, and setting the
  // same pair again replaces its code.
  std::map<std::pair<std::string, int>, std::int32_t> faults_;
  // Mutable because the query methods are const in the interface but still have to record
  // themselves.
  mutable std::vector<std::string> calls_;
};

}  // namespace vellumor::testing_support
