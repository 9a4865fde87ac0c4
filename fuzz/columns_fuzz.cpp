// The column packers on arbitrary values: the decoder's column readers read
// back exactly the values packed, and stop exactly where the column ends even
// when more bytes follow (a column never states its own size). Columns emptied
// by write() pack the same values to the same bytes again. Strings that are not
// UTF-8 (the agent never writes one) are refused where their bad byte is.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/byte_reader.hpp"
#include "decode/column_reader.hpp"
#include "encode/column.hpp"
#include "fuzz_check.hpp"
#include "util/utf8.hpp"

namespace {

using namespace vellumor;

constexpr std::size_t kMaxValues = 600;

// Packed bytes followed by stray bytes that the reader must leave alone.
template <class Unpack>
void check_reads_back(const ByteBuffer& packed, std::uint8_t stray, Unpack unpack) {
  ByteBuffer with_tail = packed;
  with_tail.insert(with_tail.end(), {stray, stray, stray});
  ByteReader exact(packed);
  unpack(exact);
  FUZZ_CHECK(exact.ok());
  FUZZ_CHECK(exact.remaining() == 0);
  ByteReader tailed(with_tail);
  unpack(tailed);
  FUZZ_CHECK(tailed.ok());
  FUZZ_CHECK(tailed.offset() == packed.size());
}

// Values spread over a band of `bits` bits above a base, so the fuzzer reaches
// every width and both the plain and the offset form.
template <class T>
std::vector<T> banded(FuzzedDataProvider& in) {
  const T base = in.ConsumeIntegral<T>();
  const unsigned bits = in.ConsumeIntegralInRange<unsigned>(0, sizeof(T) * 8);
  const T mask = bits >= sizeof(T) * 8 ? static_cast<T>(~T{0}) : static_cast<T>((T{1} << bits) - 1);
  std::vector<T> values(in.ConsumeIntegralInRange<std::size_t>(0, kMaxValues));
  for (T& value : values) value = static_cast<T>(base + (in.ConsumeIntegral<T>() & mask));
  return values;
}

template <class T, class Pack, class Unpack>
void check_integers(FuzzedDataProvider& in, std::uint8_t stray, Pack pack, Unpack unpack) {
  const std::vector<T> values = banded<T>(in);
  ByteBuffer packed;
  pack(values, packed);
  check_reads_back(packed, stray, [&](ByteReader& reader) {
    std::vector<T> out;
    unpack(reader, values.size(), "fuzzed", out);
    FUZZ_CHECK(out == values);
  });
}

void check_index(FuzzedDataProvider& in, std::uint8_t stray) {
  const unsigned count = in.ConsumeIntegralInRange<unsigned>(1, 256);
  std::vector<std::uint8_t> indices(in.ConsumeIntegralInRange<std::size_t>(0, kMaxValues));
  for (auto& index : indices) index = static_cast<std::uint8_t>(in.ConsumeIntegral<std::uint8_t>() % count);
  ByteBuffer packed;
  pack_index_column(indices, count, packed);
  check_reads_back(packed, stray, [&](ByteReader& reader) {
    std::vector<std::uint8_t> out;
    unpack_index_column(reader, indices.size(), count, "fuzzed", out);
    FUZZ_CHECK(out == indices);
  });
}

// Writes the column twice with the same values pushed: writing empties it.
template <class Column, class T>
ByteBuffer written_twice(const std::vector<T>& values) {
  Column column;
  ByteBuffer first;
  ByteBuffer second;
  for (const T& value : values) column.push(value);
  column.write(first);
  for (const T& value : values) column.push(value);
  column.write(second);
  FUZZ_CHECK(first == second);
  return first;
}

void check_lengths(FuzzedDataProvider& in, std::uint8_t stray) {
  std::vector<std::uint64_t> lengths = banded<std::uint64_t>(in);
  ByteBuffer packed = written_twice<LengthColumn>(lengths);
  check_reads_back(packed, stray, [&](ByteReader& reader) {
    std::vector<std::uint64_t> out;
    unpack_length_column(reader, lengths.size(), "fuzzed", out);
    FUZZ_CHECK(out == lengths);
  });
}

void check_strings(FuzzedDataProvider& in, std::uint8_t stray) {
  std::vector<std::string> strings(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  for (auto& s : strings) {
    s = in.ConsumeRandomLengthString(400);
    // Long strings without spending the fuzzer's bytes on them.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
      s.append(in.ConsumeIntegralInRange<std::size_t>(0, 70000), 'x');
  }
  ByteBuffer packed = written_twice<StringColumn>(strings);
  bool all_utf8 = true;
  for (const auto& s : strings) all_utf8 = all_utf8 && is_valid_utf8(s);
  if (!all_utf8) {
    ByteReader reader(packed);
    std::vector<std::string> out;
    unpack_string_column(reader, strings.size(), "fuzzed", out);
    FUZZ_CHECK(!reader.ok());
    return;
  }
  check_reads_back(packed, stray, [&](ByteReader& reader) {
    std::vector<std::string> out;
    unpack_string_column(reader, strings.size(), "fuzzed", out);
    FUZZ_CHECK(out == strings);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int kind = in.ConsumeIntegralInRange<int>(0, 5);
  const auto stray = in.ConsumeIntegral<std::uint8_t>();
  switch (kind) {
    case 0:
      check_integers<std::uint8_t>(
          in, stray, [](const auto& v, ByteBuffer& out) { pack_byte_column(v, out); }, unpack_byte_column);
      break;
    case 1: check_index(in, stray); break;
    case 2:
      check_integers<std::uint64_t>(
          in, stray, [](const auto& v, ByteBuffer& out) { pack_uint64_column(v, out); },
          unpack_uint64_column);
      break;
    case 3:
      check_integers<std::uint32_t>(
          in, stray, [](const auto& v, ByteBuffer& out) { pack_uint32_column(v, out); },
          unpack_uint32_column);
      break;
    case 4: check_lengths(in, stray); break;
    default: check_strings(in, stray); break;
  }
  return 0;
}
