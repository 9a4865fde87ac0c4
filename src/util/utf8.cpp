#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vellumor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Allowed range of the second byte after `lead`; later bytes are 80..BF.
// This is the table of well-formed sequences: it excludes overlong forms,
// surrogates and code points above U+10FFFF by narrowing the second byte.
struct SecondByte {
  unsigned char low;
  unsigned char high;
};

SecondByte second_byte_range(unsigned char lead) {
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {0x80, 0xBF};
}

std::size_t sequence_size(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // continuation byte, C0, C1 or F5..FF: never a lead
}

// Bytes of the longest prefix of a well-formed sequence at the start of
// `bytes` (the maximal subpart), and whether that prefix is the whole sequence.
struct Prefix {
  std::size_t length;
  bool complete;
};

Prefix well_formed_prefix(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t size = sequence_size(lead);
  if (size == 0) return {0, false};
  if (size == 1) return {1, true};
  std::size_t length = 1;
  SecondByte second = second_byte_range(lead);
  while (length < size && length < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[length]);
    bool fits = length == 1 ? (byte >= second.low && byte <= second.high) : is_continuation(byte);
    if (!fits) return {length, false};
    ++length;
  }
  return {length, length == size};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  Prefix prefix = well_formed_prefix(bytes);
  return prefix.complete ? prefix.length : 0;
}

namespace {

// Bytes at the start of `bytes` that are ASCII, found a word at a time: names and types are almost
// always ASCII throughout, and this runs for every string of every sample.
std::size_t ascii_prefix(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  if (at + sizeof(std::uint32_t) <= bytes.size()) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & static_cast<std::uint32_t>(kHighBits)) == 0) at += sizeof word;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

// True when every byte is ASCII: whole words, the last one overlapping the one before, so a short
// name costs one or two loads and no loop over its tail.
bool all_ascii(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  if (size >= sizeof(std::uint64_t)) {
    std::uint64_t seen = 0;
    std::uint64_t word;
    for (std::size_t at = 0; at + sizeof word <= size; at += sizeof word) {
      std::memcpy(&word, data + at, sizeof word);
      seen |= word;
    }
    std::memcpy(&word, data + size - sizeof word, sizeof word);
    return ((seen | word) & kHighBits) == 0;
  }
  if (size >= sizeof(std::uint32_t)) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, data + size - sizeof tail, sizeof tail);
    return ((head | tail) & static_cast<std::uint32_t>(kHighBits)) == 0;
  }
  unsigned char seen = 0;
  for (std::size_t at = 0; at < size; ++at) seen |= static_cast<unsigned char>(data[at]);
  return seen < 0x80;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t valid = 0;
  for (;;) {
    valid += ascii_prefix(bytes.substr(valid));
    if (valid == bytes.size()) return valid;
    std::size_t length = utf8_sequence_length(bytes.substr(valid));
    if (length == 0) return valid;
    valid += length;
  }
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

namespace {

[[gnu::noinline]] std::string repaired_copy(std::string_view bytes) {
  std::string repaired;
  repaired.reserve(bytes.size() + 2 * kReplacement.size());
  while (!bytes.empty()) {
    Prefix prefix = well_formed_prefix(bytes);
    if (prefix.complete) {
      repaired.append(bytes.substr(0, prefix.length));
      bytes.remove_prefix(prefix.length);
      continue;
    }
    // A lone bad byte is its own maximal subpart; otherwise the subpart ends
    // before the byte that broke the sequence, which is decoded afresh.
    repaired.append(kReplacement);
    bytes.remove_prefix(prefix.length == 0 ? 1 : prefix.length);
  }
  return repaired;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  if (all_ascii(bytes) || is_valid_utf8(bytes)) return std::string(bytes);
  return repaired_copy(bytes);
}

std::string repair_utf8(const char* c_string) {
  if (c_string == nullptr) return {};
  return repair_utf8(std::string_view(c_string, std::strlen(c_string)));
}

namespace {

void append_escape(std::string& out, const char* prefix, unsigned value) {
  constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F in
// UTF-8): terminals act on all of them.
bool is_control(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string escape_for_display(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
      append_escape(out, "\\x", static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = bytes.substr(0, length);
    if (is_control(sequence)) {
      // The code point is the last byte: 00..1F, 7F, or 80..9F after C2.
      append_escape(out, "\\u00", static_cast<unsigned char>(sequence.back()));
    } else {
      out.append(sequence);
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace vellumor
