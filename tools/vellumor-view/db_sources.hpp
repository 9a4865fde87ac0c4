#pragma once
// The view on the database: the sources vellumor-store keeps, and a view of
// each one a page asked for (the few used last are kept).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "connection_pool.hpp"
#include "db_history.hpp"
#include "graph_view.hpp"
#include "problems_view.hpp"

namespace vellumor {

struct SourceView {
  SourceView(ConnectionPool& pool, PropertiesCache* properties, std::string name, std::string id,
             const HealthSettings& health)
      : history(pool, properties, std::move(name), std::move(id)), problems(view, history, health, true) {}
  DbHistory history;
  GraphView view{history};
  ProblemsView problems;
};

class DbSources {
 public:
  DbSources(std::string conninfo, HealthSettings health)
      : pool_(std::move(conninfo)), health_(std::move(health)) {}

  // Whether the database answers and holds what vellumor-store writes; the
  // reason when not.
  Status<std::string> check();
  // {"sources":[{"name":..,"first_ts":..,"last_ts":..,"records":N,"streams":N,"nodes":N,
  // "topics":N,"last_change":ms,"problems":{"error":N,"warning":N,"info":N}},...]} by name: the
  // fleet at a glance, each source's graph as its latest stream left it, the time of that
  // stream's last change, and the problems standing at its last record (null where unknown).
  Answer sources_json();
  // The view of the source `name`; a 404 answer when there is none by that name.
  Result<std::shared_ptr<SourceView>, Answer> view_of(const std::string& name);

 private:
  ConnectionPool pool_;
  HealthSettings health_;  // the checks of every source's problems
  // Shared by every source: an id names one value wherever it is used.
  PropertiesCache properties_;
  bool properties_by_id_ = false;  // the schema has vellumor.state_ids
  std::mutex mutex_;
  struct Kept {
    std::shared_ptr<SourceView> view;
    std::uint64_t used = 0;
  };
  std::map<std::string, Kept> views_;
  std::uint64_t uses_ = 0;
  // Every source's view, once the sources were listed: its checks then take in
  // only what the source gained since, at each listing.
  std::map<std::string, std::shared_ptr<SourceView>> watched_;

  void problem_counts(const std::string& name, std::string& out);
};

}  // namespace vellumor
