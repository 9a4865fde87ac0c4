/*
 * Builds a JSON error body, leaving json_string to quote and escape the message.
 */
#include "json_text.hpp"

namespace vellumor {

std::string error_json(std::string_view message) {
  std::string out = "{\"error\":";
  json_string(message, out);
  out += '}';
  return out;
}

}  // namespace vellumor
