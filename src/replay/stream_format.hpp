#pragma once
// Which of the agent's two output formats a stream is, from its first bytes.

#include <string_view>

namespace vellumor {

enum class StreamFormat { Undecided, JsonLines, Binary };

// JSON lines begin with '{'. A binary stream begins with a record length whose
// first byte may be '{' too (a 123-byte record), so the fourth byte decides:
// in JSON it is text (0x20 or above), while a binary length with that byte
// would claim 512 MiB or more, which no record of the agent's comes near.
// Undecided while fewer than four bytes have arrived and '{' came first; at
// the end of the stream, pass `at_end` to decide on what there is.
StreamFormat detect_format(std::string_view first_bytes, bool at_end = false);

}  // namespace vellumor
