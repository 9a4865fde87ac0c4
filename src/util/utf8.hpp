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

// True when `bytes` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence replaced by U+FFFD (EF BF BD), one
// replacement per maximal subpart (the WHATWG / Unicode practice). Valid input
// comes back unchanged, copied once.
std::string repair_utf8(std::string_view bytes);

// repair_utf8 of a C string; a null pointer gives the empty string.
std::string repair_utf8(const char* c_string);

}  // namespace vellumor
