/*
 * Turns one database row into an event record by switching on its stored kind. The kinds come from
 * stored_kind_of, so each case follows the event's place in GraphEvent and no number is written
 * here. Only the three kinds that add an entry read the properties column, through properties_of;
 * every problem comes back as text for the caller to put in context.
 */
#include "stored_record.hpp"

#include "replay/json_record.hpp"
#include "stored_kind.hpp"

namespace vellumor {
namespace {

// NULL and unparsable properties are separate errors, so a missing value never passes as default
// properties.
template <class Properties>
Result<Properties, std::string> properties_of(const std::optional<std::string>& json) {
  if (!json) return Unexpected{std::string("a stored record that adds an entry holds no properties")};
  auto properties = parse_json_properties<Properties>(*json);
  if (!properties)
    return Unexpected{"stored properties that do not read back: " + properties.error().message};
  return std::move(*properties);
}

}  // namespace

Result<EventRecord, std::string> stored_record(const Row& row, std::size_t first, std::uint64_t ts) {
  // With `first` at 1 the row needs at least 5 columns; past this check the direct indexing below
  // stays in bounds.
  if (row.size() < first + 4) return Unexpected{std::string("a stored record of too few columns")};
  auto kind = integer_at(row, first);
  if (!kind) return Unexpected{"a stored record's kind: " + kind.error().message};
  // A NULL name or namespace becomes empty text, not an error.
  std::string name = row[first + 1].value_or("");
  std::string namespace_ = row[first + 2].value_or("");
  const std::optional<std::string>& json = row[first + 3];
  // Starts as a ping, so that kind returns it untouched and the others replace only the event.
  EventRecord record{ts, Ping{}};
  switch (*kind) {
    case stored_kind_of<Ping>(): return record;
    case stored_kind_of<NodeAdded>(): {
      auto properties = properties_of<NodeProperties>(json);
      if (!properties) return Unexpected{properties.error()};
      record.event = NodeAdded{std::move(name), std::move(namespace_), std::move(*properties)};
      return record;
    }
    case stored_kind_of<NodeRemoved>():
      record.event = NodeRemoved{std::move(name), std::move(namespace_)};
      return record;
    case stored_kind_of<TopicAdded>(): {
      auto properties = properties_of<TopicProperties>(json);
      if (!properties) return Unexpected{properties.error()};
      record.event = TopicAdded{std::move(name), std::move(*properties)};
      return record;
    }
    case stored_kind_of<TopicRemoved>(): record.event = TopicRemoved{std::move(name)}; return record;
    case stored_kind_of<ServiceAdded>(): {
      auto properties = properties_of<ServiceProperties>(json);
      if (!properties) return Unexpected{properties.error()};
      record.event = ServiceAdded{std::move(name), std::move(*properties)};
      return record;
    }
    case stored_kind_of<ServiceRemoved>(): record.event = ServiceRemoved{std::move(name)}; return record;
    default: return Unexpected{"a stored record of unknown kind " + std::to_string(*kind)};
  }
}

}  // namespace vellumor
