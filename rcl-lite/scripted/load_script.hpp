#pragma once
// Reads a graph script (JSON, format in docs/scripted-graph.md).

#include <string>
#include <variant>

#include "script.hpp"

namespace vellumor::rcl_lite::scripted {

// The script, or a message naming the file and the problem.
std::variant<Script, std::string> load_script(const std::string& path);

// The script in text, or a message naming the problem (and where in the script it is).
std::variant<Script, std::string> parse_script(const std::string& text);

}  // namespace vellumor::rcl_lite::scripted
