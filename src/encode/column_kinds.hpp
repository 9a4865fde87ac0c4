#pragma once
// The packing kinds and integer width classes shared by the packers and the
// decoder, so both read the same tables.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vellumor::column_kinds {

// Digit packing kind k: `kRadix[k]` is the radix, `kPerByte[k]` values per byte.
inline constexpr std::size_t kByteKindCount = 6;
inline constexpr std::array<unsigned, kByteKindCount> kRadix = {256, 16, 6, 4, 3, 2};
inline constexpr std::array<unsigned, kByteKindCount> kPerByte = {1, 2, 3, 4, 5, 8};

// The narrowest kind that holds every value up to `y`.
constexpr unsigned byte_kind_for(unsigned y) {
  if (y >= 16) return 0;
  if (y >= 6) return 1;
  if (y >= 4) return 2;
  if (y == 3) return 3;
  if (y == 2) return 4;
  return 5;
}

// Integer width classes: class c of a 64-bit column is kWidth64[c] bytes wide.
inline constexpr std::array<unsigned, 4> kWidth64 = {8, 4, 2, 1};
inline constexpr std::array<unsigned, 3> kWidth32 = {4, 2, 1};

constexpr unsigned width_for(std::uint64_t y) {
  if (y < (1ULL << 8)) return 1;
  if (y < (1ULL << 16)) return 2;
  if (y < (1ULL << 32)) return 4;
  return 8;
}

// The class of the narrowest width holding `y`, for a column `FullWidth` bytes wide.
template <unsigned FullWidth>
constexpr unsigned width_class_for(std::uint64_t y) {
  unsigned width = width_for(y);
  unsigned cls = 0;
  for (unsigned w = FullWidth; w > width; w /= 2) ++cls;
  return cls;
}

template <unsigned FullWidth>
constexpr unsigned width_of_class(unsigned cls) {
  return FullWidth >> cls;
}

// Bytes taken by n values packed at `per_byte` values per byte.
constexpr std::uint64_t packed_size(std::uint64_t n, unsigned per_byte) {
  return n / per_byte + (n % per_byte != 0 ? 1 : 0);
}

}  // namespace vellumor::column_kinds
