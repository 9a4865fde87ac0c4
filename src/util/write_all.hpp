#pragma once
// Complete writes of bytes to a file descriptor, and how their errors print.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vellumor {

// A failed write: the errno value, or 0 when the descriptor accepted no byte.
struct WriteError {
  int code = 0;
  bool operator==(const WriteError&) const = default;
};

// `Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }`.
std::string to_string(WriteError error);

// The errno's kind in CamelCase ("BrokenPipe"), "Uncategorized" for the rest.
std::string_view os_error_kind(int code);

// The system call; tests hand in their own to reach the error paths.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes every byte: a partial write is continued, an interrupted one repeated.
// A descriptor that is not open (EBADF) takes the bytes as written, so an agent
// started without standard output runs on.
Status<WriteError> write_all(int fd, std::string_view bytes, WriteFunction write_fn = nullptr);
Status<WriteError> write_all(int fd, std::span<const std::uint8_t> bytes, WriteFunction write_fn = nullptr);

}  // namespace vellumor
