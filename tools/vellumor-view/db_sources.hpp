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

namespace vellumor {

struct SourceView {
  SourceView(ConnectionPool& pool, PropertiesCache* properties, std::string name, std::string id)
      : history(pool, properties, std::move(name), std::move(id)) {}
  DbHistory history;
  GraphView view{history};
};

class DbSources {
 public:
  explicit DbSources(std::string conninfo) : pool_(std::move(conninfo)) {}

  // Whether the database answers and holds what vellumor-store writes; the
  // reason when not.
  Status<std::string> check();
  // {"sources":[{"name":..,"first_ts":..,"last_ts":..,"records":N,"streams":N},...]} by name.
  Answer sources_json();
  // The view of the source `name`; a 404 answer when there is none by that name.
  Result<std::shared_ptr<SourceView>, Answer> view_of(const std::string& name);

 private:
  ConnectionPool pool_;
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
};

}  // namespace vellumor
