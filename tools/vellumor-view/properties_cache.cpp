/*
 * Parses the JSON of stored properties into shared immutable values, keyed by kind and id, so that
 * later lookups return the same object.
 */
#include "properties_cache.hpp"

#include <memory>

#include "replay/json_record.hpp"
#include "stored_kind.hpp"

namespace vellumor {
namespace {

template <class Properties>
Result<SharedProperties, std::string> parsed(std::string_view json) {
  auto properties = parse_json_properties<Properties>(json);
  if (!properties)
    return Unexpected{"stored properties that do not read back: " + properties.error().message};
  return SharedProperties(std::make_shared<const Properties>(std::move(*properties)));
}

}  // namespace

void PropertiesCache::trim() {
  // Everything goes at once, and with it every pointer handed out by find or add. Inserting alone
  // leaves those pointers valid, so the map may outgrow the limit while a graph is built.
  if (values_.size() >= limit_) values_.clear();
}

const SharedProperties* PropertiesCache::find(int kind, const std::string& id) const {
  const auto found = values_.find(key(kind, id));
  return found == values_.end() ? nullptr : &found->second;
}

Result<const SharedProperties*, std::string> PropertiesCache::add(int kind, const std::string& id,
                                                                  std::string_view json) {
  // Starts as the error for an unknown kind, which a matching branch replaces.
  Result<SharedProperties, std::string> value =
      Unexpected{"stored properties of unknown kind " + std::to_string(kind)};
  if (kind == kStoredNode) {
    value = parsed<NodeProperties>(json);
  } else if (kind == kStoredTopic) {
    value = parsed<TopicProperties>(json);
  } else if (kind == kStoredService) {
    value = parsed<ServiceProperties>(json);
  }
  // A value that fails to parse is not kept, so a later find still misses.
  if (!value) return Unexpected{value.error()};
  return &(values_[key(kind, id)] = std::move(*value));
}

}  // namespace vellumor
