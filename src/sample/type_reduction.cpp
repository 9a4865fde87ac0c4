/*
 * Splits a by-node query result into a map of the names with a single type and warning lines for
 * the rest, written one by one while the entries are walked.
 */
#include "sample/type_reduction.hpp"

#include <utility>

#include "sample/type_quoting.hpp"

namespace vellumor {

std::string multiple_types_warning(std::string_view kind, std::string_view name,
                                   const std::vector<std::string>& types) {
  std::string line;
  line.append(kind).append(name).append(" has multiple types: ");
  append_type_list(line, types);
  line += '\n';
  return line;
}

NameTypeMap reduce_to_single_types(NamesAndTypes&& found, std::string_view kind, WarningSink& warnings) {
  NameTypeMap single_types;
  single_types.reserve(found.size());
  for (NamesAndTypes::Entry& entry : std::move(found).take_entries()) {
    if (entry.value.size() == 1) {
      single_types.insert_or_assign(std::move(entry.key), std::move(entry.value.front()));
    } else {
      // An empty type list lands here too, giving for example: publisher /chatter has multiple
      // types: []
      warnings.write_line(multiple_types_warning(kind, entry.key, entry.value));
    }
  }
  return single_types;
}

}  // namespace vellumor
