#pragma once
// The view on the database: the sources vellumor-store keeps, and a view of
// each one a page asked for (the few used last are kept).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection_pool.hpp"
#include "db_history.hpp"
#include "graph_view.hpp"
#include "problems_view.hpp"
#include "stored_problems.hpp"

namespace vellumor {

struct SourceView {
  // With `stored_problems`, the problems are those vellumor-store kept (vellumor.problems).
  SourceView(ConnectionPool& pool, bool properties_by_id, std::string name, std::string id,
             const HealthSettings& health, bool stored_problems)
      : history(pool, properties_by_id, name, std::move(id)),
        stored(stored_problems ? std::optional<StoredProblems>(std::in_place, pool, std::move(name))
                               : std::nullopt),
        problems(view, history, health, true, stored ? &*stored : nullptr) {}
  DbHistory history;
  GraphView view{history};
  std::optional<StoredProblems> stored;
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
  HealthSettings health_;   // the checks of every source's problems
  int schema_version_ = 0;  // vellumor.schema_version
  // Each source (SourceView) has its own lock and properties cache: one slow graph stalls only its
  // own source, and the pool's connections serve the others meanwhile.
  bool stored_problems_ = false;  // the schema has vellumor.problems: the store keeps them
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
  // Each source's problems standing now, as the store keeps them: source -> {info, warning, error}.
  Result<std::map<std::string, std::array<std::size_t, 3>>, std::string> stored_counts();
};

}  // namespace vellumor
