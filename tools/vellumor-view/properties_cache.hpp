#pragma once
// One source's properties of stored entries, parsed once. The database keeps
// each distinct properties value once under an id, and a graph is mostly the
// same values from one moment to the next: a jump fetches and parses only the
// values it has not seen, and graphs built from the cache share their
// entries, so comparing two of them compares pointers. Used under its
// source's view lock: jumps into other sources never wait for it.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "replay/graph_state.hpp"
#include "util/result.hpp"

namespace vellumor {

using SharedProperties =
    std::variant<Shared<NodeProperties>, Shared<TopicProperties>, Shared<ServiceProperties>>;

class PropertiesCache {
 public:
  // Beyond `limit` values (some hundred megabytes for large topics at the default) it starts again.
  explicit PropertiesCache(std::size_t limit = 200'000) : limit_(limit) {}

  // Called before a graph is built, never while one is: forgets every value once
  // past the limit, so a graph never finds the values it looked up gone.
  void trim();
  // The value of the stored kind `kind` (a node, topic or service entry) under `id`, if known.
  [[nodiscard]] const SharedProperties* find(int kind, const std::string& id) const;
  // Parses `json` (the properties object) as properties of `kind` and keeps it under `id`.
  Result<const SharedProperties*, std::string> add(int kind, const std::string& id, std::string_view json);
  [[nodiscard]] std::size_t size() const { return values_.size(); }

 private:
  static std::string key(int kind, const std::string& id) { return static_cast<char>('0' + kind) + id; }

  std::size_t limit_;
  std::unordered_map<std::string, SharedProperties> values_;
};

}  // namespace vellumor
