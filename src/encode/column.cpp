/*
 * Appends columns of values to a shared output buffer, choosing the packing from the largest value
 * and the spread. Strings go through their lengths, lengths through the byte and 64-bit packers,
 * and integers that fit one byte through the byte packer, so headers can nest. Output is
 * append-only, so the order of calls is the order a reader must follow. The two column classes
 * empty themselves after writing, ready for the next record.
 */
#include "encode/column.hpp"

#include <algorithm>
#include <cstring>

#include "encode/column_kinds.hpp"
#include "util/buffer_release.hpp"

namespace vellumor {
namespace {

using namespace column_kinds;

// Makes room for `count` more bytes at the end of `out` and returns where they start.
std::uint8_t* grow(ByteBuffer& out, std::size_t count) {
  // Taken before the resize, which may move the storage; the returned pointer holds only until
  // `out` grows again.
  const std::size_t at = out.size();
  out.resize(at + count);
  return out.data() + at;
}

// Packs n values, value(i) each below the radix of `kind`, first value as the
// least significant digit of its byte.
template <class Value>
void pack_digits(std::size_t n, unsigned kind, Value value, ByteBuffer& out) {
  const unsigned radix = kRadix[kind];
  const std::size_t per_byte = kPerByte[kind];
  std::uint8_t* to = grow(out, packed_size(n, kPerByte[kind]));
  if (per_byte == 1) {
    for (std::size_t i = 0; i < n; ++i) to[i] = value(i);
    return;
  }
  for (std::size_t first = 0; first < n; first += per_byte) {
    const std::size_t last = std::min(first + per_byte, n);
    unsigned byte = 0;
    // Runs from the last value down so the first ends up least significant: 1, 2, 5 in radix 6
    // give 5, then 32, then 193. A short final group leaves its high digits zero.
    for (std::size_t i = last; i > first; --i) byte = byte * radix + value(i - 1);
    *to++ = static_cast<std::uint8_t>(byte);
  }
}

// The byte-value column over n values given by value(i); shared by the byte
// packer and the one-byte integer widths, which narrow on the fly instead of
// through a scratch copy.
template <class Value>
void pack_bytes(std::size_t n, Value value, ByteBuffer& out) {
  if (n <= 2) {
    std::uint8_t* to = grow(out, n);
    for (std::size_t i = 0; i < n; ++i) to[i] = value(i);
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
  // A higher kind is a smaller radix, so the minimum is used only when it packs tighter. Six
  // values from 100 to 103 take header 5, minimum 100 and two packed bytes, against seven bytes
  // plain. Even headers mean plain, odd ones mean a minimum follows.
  if (n < 6 || offset <= plain) {
    out.push_back(static_cast<std::uint8_t>(2 * plain));
    pack_digits(n, plain, value, out);
    return;
  }
  std::uint8_t* head = grow(out, 2);
  head[0] = static_cast<std::uint8_t>(2 * offset - 1);
  head[1] = lo;
  pack_digits(
      n, offset, [&](std::size_t i) { return static_cast<std::uint8_t>(value(i) - lo); }, out);
}

void put_le(std::uint64_t value, unsigned width, std::uint8_t* to) {
  for (unsigned i = 0; i < width; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * i));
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
    std::uint8_t* head = grow(out, 1 + FullWidth);
    head[0] = static_cast<std::uint8_t>(2 * offset - 1);
    put_le(lo, FullWidth, head + 1);
  } else {
    out.push_back(static_cast<std::uint8_t>(2 * plain));
  }
  const unsigned width = width_of_class<FullWidth>(cls);
  if (width == 1) {
    // The base is already subtracted, so after an offset header the least value here is 0 and the
    // nested column never adds a second minimum.
    pack_bytes(
        values.size(), [&](std::size_t i) { return static_cast<std::uint8_t>(values[i] - base); }, out);
    return;
  }
  std::uint8_t* to = grow(out, values.size() * width);
  for (const T value : values) {
    put_le(value - base, width, to);
    to += width;
  }
}

}  // namespace

void pack_byte_column(std::span<const std::uint8_t> values, ByteBuffer& out) {
  pack_bytes(
      values.size(), [&](std::size_t i) { return values[i]; }, out);
}

void pack_index_column(std::span<const std::uint8_t> indices, std::size_t count, ByteBuffer& out) {
  // The kind depends on `count` alone, so a reader can derive it without a header. An index too
  // large for the radix would spill into its neighbours' digits.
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

void LengthColumn::write_packed(ByteBuffer& out) {
  pack_byte_column(small_, out);
  // Follows the small bytes because the number of 255s among them tells how many long lengths to
  // read.
  pack_uint64_column(long_, out);
  small_.clear();
  long_.clear();
  release_if_grown(small_);
  release_if_grown(long_);
}

void StringColumn::write(ByteBuffer& out) {
  lengths_.write(out);
  if (!bytes_.empty()) std::memcpy(grow(out, bytes_.size()), bytes_.data(), bytes_.size());
  bytes_.clear();
  release_if_grown(bytes_);
}

}  // namespace vellumor
