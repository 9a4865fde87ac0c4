#pragma once
// The properties of stored entries, parsed once. The database keeps each
// distinct properties value once under an id (a hash of its text), and a
// graph is mostly the same values from one moment to the next: a jump fetches
// and parses only the values it has not seen, and graphs built from the cache
// share their entries, so comparing two of them compares pointers.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "replay/graph_state.hpp"
#include "util/result.hpp"

namespace vellumor {

using SharedProperties =
    std::variant<Shared<NodeProperties>, Shared<TopicProperties>, Shared<ServiceProperties>>;

// Callers hold lock() around find and add, and while they use what these return.
class PropertiesCache {
 public:
  // The value of `kind` (1 node, 3 topic, 5 service) under `id`, if known.
  [[nodiscard]] const SharedProperties* find(int kind, const std::string& id) const;
  // Parses `json` (the properties object) as properties of `kind` and keeps it under `id`.
  Result<const SharedProperties*, std::string> add(int kind, const std::string& id, std::string_view json);

  // Held while a graph is built from the cache: another request may add to it meanwhile.
  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

 private:
  static std::string key(int kind, const std::string& id) { return static_cast<char>('0' + kind) + id; }

  mutable std::mutex mutex_;
  std::unordered_map<std::string, SharedProperties> values_;
};

}  // namespace vellumor
