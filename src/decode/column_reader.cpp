/*
 * Decodes the columns of a record from a ByteReader and appends the values to vectors of the
 * caller. Byte and integer columns can start with a header that names the packing and tells
 * whether a minimum is to be added to each value. Length columns build on those two, and string
 * columns on lengths. Faults are recorded in the reader, not returned, and values decoded before a
 * fault may already be in the output, so a caller must check ok() before relying on it.
 */
#include "decode/column_reader.hpp"

#include <limits>
#include <span>

#include "encode/column_kinds.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

using namespace column_kinds;

std::string in_field(std::string_view field, std::string_view what) {
  return std::string(field) + ": " + std::string(what);
}

// Reads n digits of radix `Radix`, `PerByte` to a byte, handing each to digit(value); rejects bytes
// that are no digit group of that kind (a digit beyond the radix, or a non-zero digit after the
// last value).
template <unsigned Radix, unsigned PerByte, class Digit>
void unpack_digits_of(ByteReader& in, std::uint64_t n, std::string_view field, Digit& digit) {
  const ReadLabel what{field, "packed values"};
  // The whole column is required up front, so a truncated one fails before any digit is handed
  // out.
  if (!in.require(packed_size(n, PerByte), what)) return;
  // The ok() test also ends the loop when the digit callback has rejected a value.
  for (std::uint64_t first = 0; first < n && in.ok(); first += PerByte) {
    const unsigned packed = in.byte(what);
    const std::uint64_t in_byte = std::min<std::uint64_t>(PerByte, n - first);
    // The lowest digit comes first: with radix 4, byte 27 is 3 + 2*4 + 1*16 and yields 3, 2, 1, 0.
    unsigned rest = packed;
    for (std::uint64_t j = 0; j < in_byte; ++j) {
      digit(static_cast<std::uint8_t>(rest % Radix));
      rest /= Radix;
    }
    // What is left belongs to no value. If only one digit were due from that byte 27, the rest
    // would be 6 and the byte is rejected.
    if (rest != 0) {
      in.reject_last_byte(in_field(field, "byte " + std::to_string(packed) + " is more than " +
                                              std::to_string(in_byte) + " digits of radix " +
                                              std::to_string(Radix)));
    }
  }
}

// The same for packing kind `kind`, its radix a constant in each branch: a division by a
// constant is a multiplication, and a replay unpacks a dozen digit columns a record.
template <class Digit>
void unpack_digits(ByteReader& in, std::uint64_t n, unsigned kind, std::string_view field, Digit digit) {
  // The default branch stands for kind 5, so a further kind needs a branch of its own here.
  static_assert(kByteKindCount == 6);
  switch (kind) {
    case 0: return unpack_digits_of<kRadix[0], kPerByte[0]>(in, n, field, digit);
    case 1: return unpack_digits_of<kRadix[1], kPerByte[1]>(in, n, field, digit);
    case 2: return unpack_digits_of<kRadix[2], kPerByte[2]>(in, n, field, digit);
    case 3: return unpack_digits_of<kRadix[3], kPerByte[3]>(in, n, field, digit);
    case 4: return unpack_digits_of<kRadix[4], kPerByte[4]>(in, n, field, digit);
    default: return unpack_digits_of<kRadix[5], kPerByte[5]>(in, n, field, digit);
  }
}

// A byte-value column, each value handed to value(v).
template <class Value>
void unpack_bytes(ByteReader& in, std::uint64_t n, std::string_view field, Value value) {
  if (n == 0) return;
  // One or two values are stored as they are, without a header.
  if (n <= 2) {
    for (std::uint8_t v : in.take(n, ReadLabel{field, "byte values"})) value(v);
    return;
  }
  const std::uint8_t header = in.byte(ReadLabel{field, "header byte"});
  // Six kinds give the headers 0 to 10, since kind 0 has no form with a minimum. A missing header
  // reads as 0 and passes this test, but the reader has then failed and the later reads yield
  // nothing.
  if (header >= 2 * kByteKindCount - 1) {
    in.reject_last_byte(in_field(field, "header byte " + std::to_string(header) + " is no byte packing"));
    return;
  }
  const bool offset = header % 2 == 1;
  // Odd headers carry a minimum: header 3 is kind 2 with one, header 4 is kind 2 without.
  const unsigned kind = offset ? (header + 1) / 2 : header / 2;
  const unsigned lo = offset ? in.byte(ReadLabel{field, "minimum"}) : 0;
  unpack_digits(in, n, kind, field, [&](std::uint8_t digit) {
    // The sum is formed as an unsigned int, so it can be tested before it is cut to a byte:
    // minimum 250 with digit 6 fails.
    if (lo + digit > 255) {
      in.reject_last_byte(in_field(field, "minimum plus value exceeds 255"));
      return;
    }
    value(static_cast<std::uint8_t>(lo + digit));
  });
}

template <unsigned Width, class T>
void append_little_endian(std::span<const std::uint8_t> bytes, std::vector<T>& out) {
  for (std::size_t at = 0; at + Width <= bytes.size(); at += Width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < Width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    out.push_back(static_cast<T>(value));
  }
}

template <unsigned FullWidth, class T>
void unpack_integers(ByteReader& in, std::uint64_t n, std::string_view field, std::vector<T>& out) {
  if (n == 0) return;
  // 8-byte columns have one width class more than 4-byte ones, so their headers run from 0 to 6
  // instead of 0 to 4.
  constexpr unsigned kClasses = FullWidth == 8 ? 4 : 3;
  const std::uint8_t header = in.byte(ReadLabel{field, "header byte"});
  if (header >= 2 * kClasses - 1) {
    in.reject_last_byte(in_field(field, "header byte " + std::to_string(header) + " is no integer width"));
    return;
  }
  const bool offset = header % 2 == 1;
  const unsigned cls = offset ? (header + 1) / 2 : header / 2;
  // The minimum is stored at the column's full width, however narrow the values are.
  const std::uint64_t lo = offset ? in.little_endian(FullWidth, ReadLabel{field, "minimum"}) : 0;
  auto push = [&](std::uint64_t value) {
    // Testing against the room above the minimum avoids a sum that could wrap. In a 32-bit column
    // with minimum 4294967290, value 5 passes and 6 is rejected.
    if (value > std::numeric_limits<T>::max() - lo) {
      in.reject_last_byte(in_field(field, "minimum plus value exceeds the column's range"));
      return;
    }
    out.push_back(static_cast<T>(lo + value));
  };
  const unsigned width = width_of_class<FullWidth>(cls);
  // One-byte values are a byte column in their own right, with a second header when there are more
  // than two of them. The push callback still adds this column's minimum.
  if (width == 1) {
    unpack_bytes(in, n, field, push);
    return;
  }
  const ReadLabel what{field, width == 8 ? "8-byte values" : width == 4 ? "4-byte values" : "2-byte values"};
  // Dividing avoids the overflow that n * width could have with a huge count. It also bounds n by
  // the bytes at hand before memory is reserved for it.
  if (n > in.remaining() / width) {
    in.fail(what.text() + " truncated (needs " + std::to_string(n) + " values of " + std::to_string(width) +
            " bytes, " + std::to_string(in.remaining()) + " bytes remain)");
    return;
  }
  out.reserve(out.size() + n);
  // With a minimum every sum needs its own range test, so the values go through push one at a
  // time.
  if (lo != 0) {
    for (std::uint64_t i = 0; i < n && in.ok(); ++i) push(in.little_endian(width, what));
    return;
  }
  // Without a minimum no value can overflow: the bytes are read in one go, at a constant width.
  const auto bytes = in.take(n * width, what);
  switch (width) {
    case 2: append_little_endian<2>(bytes, out); break;
    case 4: append_little_endian<4>(bytes, out); break;
    default: append_little_endian<8>(bytes, out); break;
  }
}

// The agent writes only UTF-8 (it repairs every name it is given), so other
// bytes in a string mean the record is not the agent's: it is malformed.
bool reject_unless_utf8(ByteReader& in, std::size_t start, std::string_view text, std::string_view field) {
  // The length of the valid prefix is also the position of the first bad byte, which the error
  // offset then names.
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid == text.size()) return true;
  in.fail_at(start + valid,
             in_field(field, "string is not UTF-8 (byte " + escape_for_display(text.substr(valid, 1)) + ")"));
  return false;
}

}  // namespace

void unpack_byte_column(ByteReader& in, std::uint64_t n, std::string_view field,
                        std::vector<std::uint8_t>& out) {
  unpack_bytes(in, n, field, [&](std::uint8_t v) { out.push_back(v); });
}

void unpack_index_column(ByteReader& in, std::uint64_t n, unsigned count, std::string_view field,
                         std::vector<std::uint8_t>& out) {
  // The largest index, count - 1, selects the packing, so count must be at least 1 or the
  // subtraction wraps.
  unpack_digits(in, n, byte_kind_for(count - 1), field, [&](std::uint8_t index) {
    // The packing may have room for digits beyond the largest index, so each one is checked
    // against count itself.
    if (index >= count) {
      in.reject_last_byte(
          in_field(field, "index " + std::to_string(index) + " is not below " + std::to_string(count)));
      return;
    }
    out.push_back(index);
  });
}

void unpack_uint64_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint64_t>& out) {
  unpack_integers<8>(in, n, field, out);
}

void unpack_uint32_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint32_t>& out) {
  unpack_integers<4>(in, n, field, out);
}

void unpack_length_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::uint64_t>& out) {
  constexpr std::uint8_t kLong = 255;
  // The vector may hold earlier values, which the second pass below must leave alone.
  const std::size_t first = out.size();
  std::uint64_t long_count = 0;
  // A byte of 255 marks a length kept in a 64-bit column that follows. Lengths 3, 300, 7 are
  // stored as 3, 255, 7 and then 300; a length of exactly 255 is marked and listed there too.
  unpack_bytes(in, n, field, [&](std::uint8_t small) {
    long_count += small == kLong;
    out.push_back(small);
  });
  // Without a marker there is no second column to read.
  if (long_count == 0 || !in.ok()) return;
  std::vector<std::uint64_t> long_lengths;
  unpack_uint64_column(in, long_count, field, long_lengths);
  std::size_t next = 0;
  for (std::size_t i = first; i < out.size() && in.ok(); ++i) {
    if (out[i] != kLong) continue;
    // A listed length below 255 would have fitted in its byte, so each length has just one
    // accepted place.
    if (long_lengths[next] < kLong) {
      in.fail(in_field(field, "long length " + std::to_string(long_lengths[next]) + " is below 255"));
      return;
    }
    out[i] = long_lengths[next++];
  }
}

void unpack_string_view_column(ByteReader& in, std::uint64_t n, std::string_view field,
                               std::vector<std::uint64_t>& lengths, std::vector<std::string_view>& out,
                               Utf8 utf8) {
  // Scratch space for this call: the old contents are dropped, while views are added to what the
  // output already holds.
  lengths.clear();
  unpack_length_column(in, n, field, lengths);
  if (!in.ok()) return;
  std::uint64_t total = 0;
  // The sum sticks at the maximum instead of wrapping to a small number, so absurd lengths fail
  // the check below rather than slip past it.
  for (std::uint64_t length : lengths) total = length > UINT64_MAX - total ? UINT64_MAX : total + length;
  if (!in.require(total, ReadLabel{field, "string bytes"})) return;
  out.reserve(out.size() + lengths.size());
  for (std::uint64_t length : lengths) {
    // Taken before the read moves the offset, so a UTF-8 fault can be placed within this string.
    const std::size_t start = in.offset();
    const auto bytes = in.take(length, ReadLabel{field, "string bytes"});
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (utf8 == Utf8::Required && !reject_unless_utf8(in, start, text, field)) return;
    // The view points into the reader's bytes, which must outlive it.
    out.push_back(text);
  }
}

void unpack_string_column(ByteReader& in, std::uint64_t n, std::string_view field,
                          std::vector<std::string>& out) {
  std::vector<std::uint64_t> lengths;
  std::vector<std::string_view> views;
  unpack_string_view_column(in, n, field, lengths, views);
  out.reserve(out.size() + views.size());
  // Copies the text, so these strings do not depend on the record's buffer. Strings read before a
  // fault are copied as well.
  for (std::string_view text : views) out.emplace_back(text);
}

}  // namespace vellumor
