#pragma once
// Rows for COPY ... FROM STDIN (FORMAT binary): no quoting or escaping of the
// values, and the server parses no numbers or times from text. Hand-written:
// the format is a few fixed byte layouts (PostgreSQL's "Binary Format" of COPY).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

class CopyRows {
 public:
  CopyRows() { clear(); }

  void clear();
  void begin_row(std::int16_t fields);
  void int2(std::int16_t value);
  void int4(std::int32_t value);
  void int8(std::int64_t value);
  // Milliseconds since the Unix epoch as a timestamptz.
  void timestamp_ms(std::uint64_t ms);
  void text(std::string_view value);
  // 16 bytes as a uuid.
  void uuid(const std::array<unsigned char, 16>& bytes);
  void null();

  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] std::size_t size() const { return data_.size(); }
  // The whole input of the COPY: header, rows, trailer. No row may follow.
  [[nodiscard]] std::string_view finished();

 private:
  template <class T>
  void big_endian(T value);

  std::string data_;
  std::size_t rows_ = 0;
  bool trailer_ = false;
};

}  // namespace vellumor
