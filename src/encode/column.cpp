#include "encode/column.hpp"

#include <algorithm>

#include "encode/column_kinds.hpp"

namespace vellumor {
namespace {

using namespace column_kinds;

// Packs n values, value(i) each below the radix of `kind`, first value as the
// least significant digit of its byte.
template <class Value>
void pack_digits(std::size_t n, unsigned kind, Value value, ByteBuffer& out) {
  const unsigned radix = kRadix[kind];
  const std::size_t per_byte = kPerByte[kind];
  for (std::size_t first = 0; first < n; first += per_byte) {
    const std::size_t last = std::min(first + per_byte, n);
    unsigned byte = 0;
    for (std::size_t i = last; i > first; --i) byte = byte * radix + value(i - 1);
    out.push_back(static_cast<std::uint8_t>(byte));
  }
}

// The byte-value column over n values given by value(i); shared by the byte
// packer and the one-byte integer widths, which narrow on the fly instead of
// through a scratch copy.
template <class Value>
void pack_bytes(std::size_t n, Value value, ByteBuffer& out) {
  if (n <= 2) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(value(i));
    return;
  }
  std::uint8_t lo = value(0);
  std::uint8_t hi = lo;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint8_t v = value(i);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const unsigned plain = byte_kind_for(hi);
  const unsigned offset = byte_kind_for(hi - lo);
  if (n < 6 || offset <= plain) {
    out.push_back(static_cast<std::uint8_t>(2 * plain));
    pack_digits(n, plain, value, out);
    return;
  }
  out.push_back(static_cast<std::uint8_t>(2 * offset - 1));
  out.push_back(lo);
  pack_digits(
      n, offset, [&](std::size_t i) { return static_cast<std::uint8_t>(value(i) - lo); }, out);
}

void put_le(std::uint64_t value, unsigned width, ByteBuffer& out) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <unsigned FullWidth, class T>
void pack_integers(std::span<const T> values, ByteBuffer& out) {
  if (values.empty()) return;
  const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
  const std::uint64_t lo = *lo_it;
  const std::uint64_t hi = *hi_it;
  const unsigned plain = width_class_for<FullWidth>(hi);
  const unsigned offset = width_class_for<FullWidth>(hi - lo);
  const bool use_offset = values.size() >= 6 && offset > plain;
  const unsigned cls = use_offset ? offset : plain;
  const std::uint64_t base = use_offset ? lo : 0;
  if (use_offset) {
    out.push_back(static_cast<std::uint8_t>(2 * offset - 1));
    put_le(lo, FullWidth, out);
  } else {
    out.push_back(static_cast<std::uint8_t>(2 * plain));
  }
  const unsigned width = width_of_class<FullWidth>(cls);
  if (width == 1) {
    pack_bytes(
        values.size(), [&](std::size_t i) { return static_cast<std::uint8_t>(values[i] - base); }, out);
    return;
  }
  for (const T value : values) put_le(value - base, width, out);
}

}  // namespace

void pack_byte_column(std::span<const std::uint8_t> values, ByteBuffer& out) {
  pack_bytes(
      values.size(), [&](std::size_t i) { return values[i]; }, out);
}

void pack_index_column(std::span<const std::uint8_t> indices, std::size_t count, ByteBuffer& out) {
  const unsigned kind = byte_kind_for(static_cast<unsigned>(count - 1));
  pack_digits(
      indices.size(), kind, [&](std::size_t i) { return indices[i]; }, out);
}

void pack_uint64_column(std::span<const std::uint64_t> values, ByteBuffer& out) {
  pack_integers<8>(values, out);
}

void pack_uint32_column(std::span<const std::uint32_t> values, ByteBuffer& out) {
  pack_integers<4>(values, out);
}

void LengthColumn::write(ByteBuffer& out) {
  pack_byte_column(small_, out);
  pack_uint64_column(long_, out);
  small_.clear();
  long_.clear();
}

void StringColumn::write(ByteBuffer& out) {
  lengths_.write(out);
  out.insert(out.end(), bytes_.begin(), bytes_.end());
  bytes_.clear();
}

}  // namespace vellumor
