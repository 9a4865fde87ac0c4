#pragma once
// Properties are stored once per distinct value (vellumor.properties), named
// by an id: the first 16 bytes of the SHA-256 of their JSON text. A stream
// restates the same properties again and again (a node coming back, a topic's
// endpoint list flipping between a few states); records carry the id, and a
// value goes to the database only the first time this store meets it.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vellumor {

struct PropertiesId {
  std::array<unsigned char, 16> bytes{};
  bool operator==(const PropertiesId&) const = default;
};

PropertiesId properties_id(std::string_view json);
// As PostgreSQL's uuid reads it: 32 hexadecimal digits.
std::string to_hex(const PropertiesId& id);

struct PropertiesIdHash {
  std::size_t operator()(const PropertiesId& id) const {
    std::size_t h = 0;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
  }
};

using PropertiesIdSet = std::unordered_set<PropertiesId, PropertiesIdHash>;

// The ids whose values this store has committed to the database (which never
// deletes one). Bounded: past 131,072 ids (some 6 MB) it starts over, and a
// value it forgot is only sent once more.
class KnownProperties {
 public:
  [[nodiscard]] bool contains(const PropertiesId& id) const { return ids_.contains(id); }
  void add(const PropertiesId& id);

 private:
  static constexpr std::size_t kLimit = 1u << 17;
  PropertiesIdSet ids_;
};

}  // namespace vellumor
