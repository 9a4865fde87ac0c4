#pragma once
// A node's by-node query result reduced to one type per name.

#include <string_view>

#include "model/model.hpp"
#include "sample/graph_queries.hpp"
#include "sample/warning_sink.hpp"

namespace vellumor {

// Each name reported with exactly one type goes into the map; a name with
// none or several is left out, and a warning line naming it is written:
// `kind` ("publisher ", "subscriber ", "client ", "service "), the name,
// " has multiple types: " and the quoted list of its types.
NameTypeMap reduce_to_single_types(NamesAndTypes&& found, std::string_view kind, WarningSink& warnings);

// The warning line for a name that has no type or several, line feed included.
std::string multiple_types_warning(std::string_view kind, std::string_view name,
                                   const std::vector<std::string>& types);

}  // namespace vellumor
