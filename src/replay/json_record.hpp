#pragma once
// Reads one JSON line of the agent's -f json output back into its record.

#include <string_view>

#include "decode/decode_error.hpp"
#include "diff/event.hpp"
#include "util/result.hpp"

namespace vellumor {

// `line` is one record's text without its line feed. The error's offset counts
// from the start of the line. Members the record kind does not have are
// ignored; every member it has must be there with the type the format gives it.
Result<EventRecord, DecodeError> parse_json_record(std::string_view line);

// The properties object of an added record alone ({"enclave":...} or {"types":...}),
// as encode_json_properties writes it; Properties is NodeProperties,
// TopicProperties or ServiceProperties.
template <class Properties>
Result<Properties, DecodeError> parse_json_properties(std::string_view json);

}  // namespace vellumor
