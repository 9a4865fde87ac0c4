#pragma once
// The JSON text of one event record: a compact object on one line.

#include <string>

#include "diff/event.hpp"

namespace vellumor {

// Appends the record's JSON object to `out` (and nothing else: no line feed).
// Every control byte inside a string is escaped, so the text holds no raw line
// feed. Cannot fail.
void encode_json(const EventRecord& record, std::string& out);

}  // namespace vellumor
