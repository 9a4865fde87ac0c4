#pragma once
// How a list of type names is shown in a warning line: ["a", "b"].

#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// Appends `type` between double quotes. Quote and backslash get a backslash;
// tab, CR, LF and NUL are \t \r \n \0; every other character that would not
// show as itself (controls, format and private-use characters, unassigned code
// points, separators other than the space, and marks that extend the
// preceding character) is \u{hex}. Everything else is written unchanged.
void append_quoted_type(std::string& out, std::string_view type);

// "[" + the quoted types separated by ", " + "]".
void append_type_list(std::string& out, const std::vector<std::string>& types);

}  // namespace vellumor
