/*
 * Builds the input of a binary COPY in one string: header, rows, trailer. A value is written as a
 * 4-byte length followed by its bytes, so begin_row(n) must be followed by exactly n value or
 * null() calls; nothing here counts them.
 */
#include "copy_rows.hpp"

#include <type_traits>

namespace vellumor {
namespace {

// "PGCOPY\n\377\r\n\0", then flags and the header extension's length, both 0.
constexpr std::string_view kHeader("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
// PostgreSQL counts time in microseconds from 2000-01-01 UTC.
constexpr std::int64_t kPostgresEpochMs = 946'684'800'000;

}  // namespace

// Writes the highest byte first: the 16-bit 258 becomes 01 02, and -1 becomes ff ff.
template <class T>
void CopyRows::big_endian(T value) {
  using U = std::make_unsigned_t<T>;
  const auto bits = static_cast<U>(value);
  for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
    data_ += static_cast<char>((bits >> shift) & 0xff);
}

void CopyRows::clear() {
  data_.assign(kHeader);
  rows_ = 0;
  trailer_ = false;
}

void CopyRows::begin_row(std::int16_t fields) {
  big_endian(fields);
  ++rows_;
}

void CopyRows::int2(std::int16_t value) {
  big_endian(std::int32_t{2});
  big_endian(value);
}

void CopyRows::int4(std::int32_t value) {
  big_endian(std::int32_t{4});
  big_endian(value);
}

void CopyRows::int8(std::int64_t value) {
  big_endian(std::int32_t{8});
  big_endian(value);
}

void CopyRows::timestamp_ms(std::uint64_t ms) {
  // For example, 946684800001 ms is 1 ms past PostgreSQL's epoch and is stored as 1000.
  int8((static_cast<std::int64_t>(ms) - kPostgresEpochMs) * 1000);
}

void CopyRows::text(std::string_view value) {
  big_endian(static_cast<std::int32_t>(value.size()));
  data_ += value;
}

void CopyRows::uuid(const std::array<unsigned char, 16>& bytes) {
  big_endian(static_cast<std::int32_t>(bytes.size()));
  data_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A length of -1 with no bytes after it marks NULL; empty text has length 0.
void CopyRows::null() { big_endian(std::int32_t{-1}); }

std::string_view CopyRows::finished() {
  // The flag keeps a second call from adding another trailer.
  if (!trailer_) big_endian(std::int16_t{-1});
  trailer_ = true;
  return data_;
}

}  // namespace vellumor
