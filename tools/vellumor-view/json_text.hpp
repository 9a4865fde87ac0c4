#pragma once
// Pieces of the server's JSON answers.

#include <string>
#include <string_view>

#include "encode/json.hpp"

namespace vellumor {

// A JSON string of arbitrary bytes, escaped the way the records escape theirs.
inline void json_string(std::string_view text, std::string& out) { encode_json_string(text, out); }

// {"error":"..."}
std::string error_json(std::string_view message);

}  // namespace vellumor
