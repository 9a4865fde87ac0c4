#pragma once
// The column packers of the binary record format: each turns every value of
// one field in a record into a compact run of bytes. A column never states how
// many values it holds; the reader knows that from the columns before it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/buffer_release.hpp"

namespace vellumor {

using ByteBuffer = std::vector<std::uint8_t>;

// Bytes 0..255: as they are for one or two values, else a header byte, an
// optional minimum and the values packed as digits of a byte.
void pack_byte_column(std::span<const std::uint8_t> values, ByteBuffer& out);

// Indices below `count`, packed as digits with no header and no minimum.
void pack_index_column(std::span<const std::uint8_t> indices, std::size_t count, ByteBuffer& out);

// Unsigned integers at the narrowest width that holds them all (or their
// distances from the least one); one-byte widths nest a byte-value column.
void pack_uint64_column(std::span<const std::uint64_t> values, ByteBuffer& out);
void pack_uint32_column(std::span<const std::uint32_t> values, ByteBuffer& out);

// Lengths below 255 as small bytes; 255 and above as the byte 255 plus the
// full length in a trailing 64-bit column.
class LengthColumn {
 public:
  void push(std::uint64_t length) {
    if (length < kLongLength) {
      small_.push_back(static_cast<std::uint8_t>(length));
    } else {
      small_.push_back(kLongLength);
      long_.push_back(length);
    }
  }
  void reserve(std::size_t count) { small_.reserve(small_.size() + count); }
  void write(ByteBuffer& out) {
    if (small_.size() == 1 && long_.empty()) {
      out.push_back(small_[0]);  // the common case: one short string or one count
      small_.clear();
    } else if (!small_.empty()) {
      write_packed(out);
    }
  }

 private:
  void write_packed(ByteBuffer& out);

  static constexpr std::uint8_t kLongLength = 255;
  ByteBuffer small_;
  std::vector<std::uint64_t> long_;
};

// Strings as their byte lengths, then all their bytes, unchanged.
class StringColumn {
 public:
  void push(std::string_view bytes) {
    lengths_.push(bytes.size());
    bytes_.append(bytes);
  }
  void reserve(std::size_t count) { lengths_.reserve(count); }
  void write(ByteBuffer& out);

 private:
  LengthColumn lengths_;
  std::string bytes_;
};

// Indices of an enumeration with `Count` members.
template <std::size_t Count>
class IndexColumn {
 public:
  void push(std::uint8_t index) { indices_.push_back(index); }
  void reserve(std::size_t count) { indices_.reserve(indices_.size() + count); }
  void write(ByteBuffer& out) {
    pack_index_column(indices_, Count, out);
    indices_.clear();
    release_if_grown(indices_);
  }

 private:
  ByteBuffer indices_;
};

template <class T>
class IntegerColumn {
 public:
  void push(T value) { values_.push_back(value); }
  void reserve(std::size_t count) { values_.reserve(values_.size() + count); }
  void write(ByteBuffer& out) {
    if constexpr (sizeof(T) == 8) {
      pack_uint64_column(values_, out);
    } else {
      pack_uint32_column(values_, out);
    }
    values_.clear();
    release_if_grown(values_);
  }

 private:
  std::vector<T> values_;
};

using Uint64Column = IntegerColumn<std::uint64_t>;
using Uint32Column = IntegerColumn<std::uint32_t>;

}  // namespace vellumor
