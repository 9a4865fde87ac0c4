#pragma once
// Byte strings from the client library made valid UTF-8, so every record the
// agent writes is valid UTF-8 whatever the middleware hands over.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumor {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when the
// sequence there is ill-formed (or `bytes` is empty).
std::size_t utf8_sequence_length(std::string_view bytes);

// Bytes of the longest well-formed UTF-8 prefix of `bytes`: the offset of the
// first ill-formed byte, or the whole size when there is none.
std::size_t valid_utf8_prefix(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence replaced by U+FFFD (EF BF BD), one
// replacement per maximal subpart (the WHATWG / Unicode practice). Valid input
// comes back unchanged, copied once.
std::string repair_utf8(std::string_view bytes);

// repair_utf8 of a C string; a null pointer gives the empty string.
std::string repair_utf8(const char* c_string);

// `bytes` made safe to show on a terminal or in a log: control characters (C0,
// DEL, C1) as \u00xx and each ill-formed byte as \xHH; everything else as it
// is. For people to read, not to parse back (a backslash stays a backslash, so
// escaping twice changes nothing).
std::string escape_for_display(std::string_view bytes);

}  // namespace vellumor
