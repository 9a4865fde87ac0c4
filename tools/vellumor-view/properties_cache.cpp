#include "properties_cache.hpp"

#include <memory>

#include "replay/json_record.hpp"

namespace vellumor {
namespace {

// Beyond this many values (some hundred megabytes for large topics) the cache starts again.
constexpr std::size_t kMaxValues = 200'000;

}  // namespace

const SharedProperties* PropertiesCache::find(int kind, const std::string& id) const {
  const auto found = values_.find(key(kind, id));
  return found == values_.end() ? nullptr : &found->second;
}

Result<const SharedProperties*, std::string> PropertiesCache::add(int kind, const std::string& id,
                                                                  std::string_view json) {
  static constexpr std::string_view kTypes[] = {"", "node_added", "", "topic_added", "", "service_added"};
  if (kind != 1 && kind != 3 && kind != 5)
    return Unexpected{"stored properties of unknown kind " + std::to_string(kind)};
  // The replay's parser reads the properties as the agent's added record holds them.
  std::string line = "{\"ts\":0,\"type\":\"";
  line += kTypes[kind];
  line += "\",\"name\":\"\",\"namespace\":\"\",\"properties\":";
  line += json;
  line += '}';
  auto record = parse_json_record(line);
  if (!record) return Unexpected{"stored properties that do not read back: " + record.error().message};
  SharedProperties value;
  if (auto* node = std::get_if<NodeAdded>(&record->event)) {
    value = std::make_shared<const NodeProperties>(std::move(node->properties));
  } else if (auto* topic = std::get_if<TopicAdded>(&record->event)) {
    value = std::make_shared<const TopicProperties>(std::move(topic->properties));
  } else {
    value = std::make_shared<const ServiceProperties>(
        std::move(std::get<ServiceAdded>(record->event).properties));
  }
  if (values_.size() >= kMaxValues) values_.clear();
  return &(values_[key(kind, id)] = std::move(value));
}

}  // namespace vellumor
