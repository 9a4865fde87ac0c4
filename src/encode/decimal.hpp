#pragma once
// The decimal digits of an unsigned integer, for the JSON encoder.
//
// Hand-written rather than std::to_chars, for speed: on the numbers records hold (bench/encode/
// decimal_bench) it takes 3.4 ns a number against libstdc++ 12's 7.2 ns, and a JSON record of the
// encoder benchmark's mix costs 4,747 instructions with it against 5,474 with std::to_chars
// (callgrind), 15 % more. The benchmark checks that both write the same digits.

#include <cstdint>
#include <cstring>

namespace vellumor {
namespace decimal_detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Shortest decimal of a 32-bit value, written at `out`; returns its end.
inline char* write_u32(char* out, std::uint32_t value) {
  int digits = value < 100'000         ? (value < 100      ? (value < 10 ? 1 : 2)
                                          : value < 10'000 ? (value < 1000 ? 3 : 4)
                                                           : 5)
               : value < 10'000'000    ? (value < 1'000'000 ? 6 : 7)
               : value < 1'000'000'000 ? (value < 100'000'000 ? 8 : 9)
                                       : 10;
  char* end = out + digits;
  char* cursor = end;
  while (value >= 100) {
    const std::size_t pair = std::size_t{value % 100} * 2;
    value /= 100;
    cursor -= 2;
    std::memcpy(cursor, kDigitPairs + pair, 2);
  }
  if (value >= 10) {
    std::memcpy(cursor - 2, kDigitPairs + std::size_t{value} * 2, 2);
  } else {
    cursor[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// Exactly eight digits, leading zeros included, of a value below 10^8.
inline char* write_8_digits(char* out, std::uint32_t value) {
  std::uint32_t high = value / 10'000;
  std::uint32_t low = value % 10'000;
  std::memcpy(out, kDigitPairs + std::size_t{high / 100} * 2, 2);
  std::memcpy(out + 2, kDigitPairs + std::size_t{high % 100} * 2, 2);
  std::memcpy(out + 4, kDigitPairs + std::size_t{low / 100} * 2, 2);
  std::memcpy(out + 6, kDigitPairs + std::size_t{low % 100} * 2, 2);
  return out + 8;
}

}  // namespace decimal_detail

// Shortest decimal of a 64-bit value, written at `out` (room for 20 characters); returns its end.
// 32-bit arithmetic on 8-digit pieces.
inline char* write_decimal(char* out, std::uint64_t value) {
  using decimal_detail::write_8_digits;
  using decimal_detail::write_u32;
  constexpr std::uint64_t k1e8 = 100'000'000;
  if (value <= UINT32_MAX) return write_u32(out, static_cast<std::uint32_t>(value));
  if (value < k1e8 * k1e8) {
    out = write_u32(out, static_cast<std::uint32_t>(value / k1e8));
  } else {
    out = write_u32(out, static_cast<std::uint32_t>(value / (k1e8 * k1e8)));
    out = write_8_digits(out, static_cast<std::uint32_t>(value / k1e8 % k1e8));
  }
  return write_8_digits(out, static_cast<std::uint32_t>(value % k1e8));
}

}  // namespace vellumor
