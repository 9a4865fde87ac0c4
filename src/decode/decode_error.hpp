#pragma once
// Why a record could not be decoded, and where.

#include <cstddef>
#include <string>

namespace vellumor {

struct DecodeError {
  std::size_t offset = 0;  // of the offending byte, from the start of the record's payload
  std::string message;
  bool operator==(const DecodeError&) const = default;
};

}  // namespace vellumor
