#pragma once
// The inverse of each column packer: reads a column of n values (n known from
// the layout and the columns before it) and appends the values to `out`.
// A column of n values needs at least n/8 bytes, so checking the bytes left
// before reading keeps every allocation proportional to the input.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_reader.hpp"

namespace vellumor {

void unpack_byte_column(ByteReader& in, std::uint64_t n, std::string_view field,
                        std::vector<std::uint8_t>& out);
void unpack_index_column(ByteReader& in, std::uint64_t n, unsigned count, std::string_view field,
                         std::vector<std::uint8_t>& out);
void unpack_uint64_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint64_t>& out);
void unpack_uint32_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint32_t>& out);
void unpack_length_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint64_t>& out);
void unpack_string_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::string>& out);
// Whether a string column must hold UTF-8 (the agent writes nothing else), or its bytes are
// taken as they are: bytes we encoded ourselves from a state that a JSON stream (which carries
// any bytes) made.
enum class Utf8 { Required, Trusted };

// The same strings as views of the record's bytes, which copies none of them;
// `lengths` is room for the column's lengths that a caller may reuse.
void unpack_string_view_column(ByteReader& in, std::uint64_t n, std::string_view field,
                               std::vector<std::uint64_t>& lengths, std::vector<std::string_view>& out,
                               Utf8 utf8 = Utf8::Required);

}  // namespace vellumor
