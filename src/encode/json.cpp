// Written by hand: no JSON library writes exactly the bytes the agent's readers
// rely on (fixed member order, the exact escape set, lower-case \u00xx), and a
// generic writer pays for bookkeeping that a fixed record layout does not need.
// Member names and punctuation are therefore constant fragments, and strings
// are scanned a word at a time for the few bytes that need escaping.

#include "encode/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace vellumor {

namespace {

// What a byte is written as: 0 unchanged, 'u' as \u00xx, otherwise a backslash
// and this character.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// High bit set in the lowest byte of `word` that needs an escape (bytes above
// it may be flagged falsely by the borrow; only the lowest one is used).
constexpr std::uint64_t escape_flags(std::uint64_t word) {
  std::uint64_t quote = word ^ (kOnes * '"');
  std::uint64_t backslash = word ^ (kOnes * '\\');
  std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  std::uint64_t is_quote = (quote - kOnes) & ~quote;
  std::uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return (below_space | is_quote | is_backslash) & kHighBits;
}

int decimal_digits(std::uint64_t value) {
  int digits = 1;
  for (;;) {
    if (value < 10) return digits;
    if (value < 100) return digits + 1;
    if (value < 1000) return digits + 2;
    if (value < 10000) return digits + 3;
    value /= 10000;
    digits += 4;
  }
}

template <class Enum, std::size_t N>
std::string_view spelling(Enum value, const std::array<std::string_view, N>& names) {
  auto index = static_cast<std::size_t>(value);
  return names[std::min(index, N - 1)];  // the last member is "Unknown"
}

constexpr std::array<std::string_view, kQosHistoryCount> kHistoryNames = {"KeepAll", "KeepLast",
                                                                          "SystemDefault", "Unknown"};
constexpr std::array<std::string_view, kQosReliabilityCount> kReliabilityNames = {
    "BestEffort", "Reliable", "SystemDefault", "BestAvailable", "Unknown"};
constexpr std::array<std::string_view, kQosDurabilityCount> kDurabilityNames = {
    "TransientLocal", "Volatile", "SystemDefault", "BestAvailable", "Unknown"};
constexpr std::array<std::string_view, kQosLivelinessCount> kLivelinessNames = {
    "Automatic", "ManualByNode", "ManualByTopic", "SystemDefault", "BestAvailable", "Unknown"};

// Appends to a std::string through a cursor: the string is grown ahead of the
// cursor (doubling) and cut back to the written length by finish().
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) { pos_ = end_ = out.data() + out.size(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() { out_.resize(static_cast<std::size_t>(pos_ - out_.data())); }

  template <std::size_t N>
  void literal(const char (&text)[N]) {
    raw(std::string_view(text, N - 1));
  }

  void raw(std::string_view text) {
    ensure(text.size());
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
  }

  void number(std::uint64_t value) {
    ensure(20);
    int digits = decimal_digits(value);
    char* cursor = pos_ + digits;
    pos_ = cursor;
    while (value >= 100) {
      std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
      value /= 100;
      cursor -= 2;
      std::memcpy(cursor, kDigitPairs + pair, 2);
    }
    if (value >= 10) {
      cursor -= 2;
      std::memcpy(cursor, kDigitPairs + value * 2, 2);
    } else {
      *--cursor = static_cast<char>('0' + value);
    }
  }

  // The string's bytes, escaped, without the quotation marks around them.
  void escaped(std::string_view text) {
    const char* in = text.data();
    const char* const in_end = in + text.size();
    ensure(text.size());
    char* out = pos_;
    for (;;) {
      // Copy a word at a time; stop at the first byte that needs an escape.
      while (in_end - in >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        std::memcpy(out, &word, 8);
        std::uint64_t flags = escape_flags(word);
        if (flags != 0) {
          auto clean = static_cast<std::size_t>(std::countr_zero(flags) / 8);
          in += clean;
          out += clean;
          break;
        }
        in += 8;
        out += 8;
      }
      while (in != in_end && kEscapes[static_cast<unsigned char>(*in)] == 0) *out++ = *in++;
      if (in == in_end) break;
      pos_ = out;
      ensure(6 + static_cast<std::size_t>(in_end - in));
      out = write_escape(static_cast<unsigned char>(*in++), pos_);
    }
    pos_ = out;
  }

 private:
  static char* write_escape(unsigned char byte, char* out) {
    char escape = kEscapes[byte];
    *out++ = '\\';
    if (escape != 'u') {
      *out++ = escape;
      return out;
    }
    std::memcpy(out, "u00", 3);
    out[3] = kHexDigits[byte >> 4];
    out[4] = kHexDigits[byte & 0xF];
    return out + 5;
  }

  void ensure(std::size_t count) {
    if (static_cast<std::size_t>(end_ - pos_) < count) grow(count);
  }

  void grow(std::size_t count) {
    auto used = static_cast<std::size_t>(pos_ - out_.data());
    out_.resize(std::max({used + count, out_.size() * 2, out_.capacity()}));
    pos_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* pos_;
  char* end_;
};

void write_string_list(Writer& w, const std::vector<std::string>& list) {
  if (list.empty()) return w.literal("[]");
  char opening[] = "[\"";
  for (const std::string& element : list) {
    w.literal(opening);
    w.escaped(element);
    w.literal("\"");
    opening[0] = ',';
  }
  w.literal("]");
}

void write_name_type_map(Writer& w, const NameTypeMap& map) {
  if (map.empty()) return w.literal("{}");
  char opening[] = "{\"";
  for (const auto& entry : map) {
    w.literal(opening);
    w.escaped(entry.key);
    w.literal("\":\"");
    w.escaped(entry.value);
    w.literal("\"");
    opening[0] = ',';
  }
  w.literal("}");
}

// Writes `{"secs":S,"nanos":N}` after `prefix`, which ends in the member's colon.
template <std::size_t N>
void write_duration(Writer& w, const char (&prefix)[N], const Duration& duration) {
  w.literal(prefix);
  w.literal("{\"secs\":");
  w.number(duration.secs);
  w.literal(",\"nanos\":");
  w.number(duration.nanos);
  w.literal("}");
}

void write_qos(Writer& w, const QosProfile& qos) {
  w.literal("\"qos_profile\":{\"history\":\"");
  w.raw(spelling(qos.history, kHistoryNames));
  w.literal("\",\"depth\":");
  w.number(qos.depth);
  w.literal(",\"reliability\":\"");
  w.raw(spelling(qos.reliability, kReliabilityNames));
  w.literal("\",\"durability\":\"");
  w.raw(spelling(qos.durability, kDurabilityNames));
  write_duration(w, "\",\"deadline\":", qos.deadline);
  write_duration(w, ",\"lifespan\":", qos.lifespan);
  w.literal(",\"liveliness\":\"");
  w.raw(spelling(qos.liveliness, kLivelinessNames));
  write_duration(w, "\",\"liveliness_lease_duration\":", qos.liveliness_lease_duration);
  w.literal("}");
}

void write_endpoints(Writer& w, const std::vector<EndpointInfo>& endpoints) {
  if (endpoints.empty()) return w.literal("[]");
  char opening[] = "[{\"node_name\":\"";
  for (const EndpointInfo& endpoint : endpoints) {
    w.literal(opening);
    w.escaped(endpoint.node_name);
    w.literal("\",\"node_namespace\":\"");
    w.escaped(endpoint.node_namespace);
    w.literal("\",\"topic_type\":\"");
    w.escaped(endpoint.topic_type);
    w.literal("\",");
    write_qos(w, endpoint.qos_profile);
    w.literal("}");
    opening[0] = ',';
  }
  w.literal("]");
}

// Each writes the members after "ts" and closes the record.
void write_event(Writer& w, const Ping&) { w.literal(",\"type\":\"ping\"}"); }

void write_event(Writer& w, const NodeAdded& event) {
  w.literal(",\"type\":\"node_added\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\",\"namespace\":\"");
  w.escaped(event.namespace_);
  w.literal("\",\"properties\":{\"enclave\":\"");
  w.escaped(event.properties.enclave);
  w.literal("\",\"publishers\":");
  write_name_type_map(w, event.properties.publishers);
  w.literal(",\"subscribers\":");
  write_name_type_map(w, event.properties.subscribers);
  w.literal(",\"clients\":");
  write_name_type_map(w, event.properties.clients);
  w.literal(",\"services\":");
  write_name_type_map(w, event.properties.services);
  w.literal("}}");
}

void write_event(Writer& w, const NodeRemoved& event) {
  w.literal(",\"type\":\"node_removed\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\",\"namespace\":\"");
  w.escaped(event.namespace_);
  w.literal("\"}");
}

void write_event(Writer& w, const TopicAdded& event) {
  w.literal(",\"type\":\"topic_added\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\",\"properties\":{\"types\":");
  write_string_list(w, event.properties.types);
  w.literal(",\"publishers\":");
  write_endpoints(w, event.properties.publishers);
  w.literal(",\"subscribers\":");
  write_endpoints(w, event.properties.subscribers);
  w.literal("}}");
}

void write_event(Writer& w, const TopicRemoved& event) {
  w.literal(",\"type\":\"topic_removed\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\"}");
}

void write_event(Writer& w, const ServiceAdded& event) {
  w.literal(",\"type\":\"service_added\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\",\"properties\":{\"types\":");
  write_string_list(w, event.properties.types);
  w.literal("}}");
}

void write_event(Writer& w, const ServiceRemoved& event) {
  w.literal(",\"type\":\"service_removed\",\"name\":\"");
  w.escaped(event.name);
  w.literal("\"}");
}

}  // namespace

void encode_json(const EventRecord& record, std::string& out) {
  Writer w(out);
  w.literal("{\"ts\":");
  w.number(record.ts);
  std::visit([&w](const auto& event) { write_event(w, event); }, record.event);
  w.finish();
}

}  // namespace vellumor
