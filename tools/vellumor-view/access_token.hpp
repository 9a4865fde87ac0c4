#pragma once
// The view's token: made at start from the system's random source, or read
// from a file a service keeps.

#include <string>

#include "util/result.hpp"

namespace vellumor {

// 24 random bytes as 48 hex digits (getrandom: the kernel's CSPRNG).
[[nodiscard]] Result<std::string, std::string> random_token();

// The token in `path`, without the line end after it. Refused, with the reason:
// a file that cannot be read, an empty one, a token longer than 1024 bytes, or
// one with bytes a cookie or an address cannot carry as they are (it may hold
// letters, digits and - . _ ~). The reason never quotes the file's contents.
[[nodiscard]] Result<std::string, std::string> read_token_file(const std::string& path);

}  // namespace vellumor
