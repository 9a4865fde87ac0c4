#pragma once
// Pieces of the server's JSON answers.

#include <string>
#include <string_view>

namespace vellumor {

// A JSON string of arbitrary bytes, escaped the way the records escape theirs.
void json_string(std::string_view text, std::string& out);

// {"error":"..."}
std::string error_json(std::string_view message);

// The page names every entry by kind and full name: "n:/demo/talker",
// "t:/chatter", "s:/add_two_ints".
std::string node_id(std::string_view name, std::string_view namespace_);

}  // namespace vellumor
