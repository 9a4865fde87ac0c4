#include "discovery_info.hpp"

#include <algorithm>
#include <cstring>

namespace vellumor::dds {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kMaxPadding = 3;

// Bounds-checked reader over a CDR body; alignment is relative to the body's start.
class CdrReader {
 public:
  CdrReader(std::span<const std::uint8_t> body, bool little_endian)
      : body_(body), little_endian_(little_endian) {}

  [[nodiscard]] std::size_t remaining() const { return body_.size() - pos_; }

  bool read_u32(std::uint32_t& value) {
    const std::size_t aligned = (pos_ + 3) & ~std::size_t{3};
    if (aligned > body_.size() || body_.size() - aligned < 4) return false;
    const std::uint8_t* p = body_.data() + aligned;
    value = little_endian_ ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                              std::uint32_t{p[3]} << 24)
                           : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                              std::uint32_t{p[0]} << 24);
    pos_ = aligned + 4;
    return true;
  }

  bool read_gid(Gid& gid, std::size_t wire_size) {
    if (remaining() < wire_size) return false;
    std::memcpy(gid.bytes.data(), body_.data() + pos_, gid.bytes.size());
    pos_ += wire_size;
    return true;
  }

  bool read_string(std::string& value) {
    std::uint32_t length = 0;  // counts the terminating NUL
    if (!read_u32(length) || length == 0 || length > kMaxDiscoveryNameLength + 1 || length > remaining()) {
      return false;
    }
    const auto* text = reinterpret_cast<const char*>(body_.data() + pos_);
    if (text[length - 1] != '\0' || std::memchr(text, '\0', length - 1) != nullptr) return false;
    value.assign(text, length - 1);
    pos_ += length;
    return true;
  }

  // A count of elements that each need at least `min_element_size` bytes cannot exceed what is left.
  bool read_count(std::uint32_t& count, std::size_t min_element_size) {
    return read_u32(count) && count <= remaining() / min_element_size;
  }

 private:
  std::span<const std::uint8_t> body_;
  bool little_endian_;
  std::size_t pos_ = 0;
};

bool read_gid_sequence(CdrReader& reader, std::size_t gid_size, std::vector<Gid>& gids) {
  std::uint32_t count = 0;
  if (!reader.read_count(count, gid_size)) return false;
  gids.resize(count);
  for (Gid& gid : gids) {
    if (!reader.read_gid(gid, gid_size)) return false;
  }
  return true;
}

// Smallest node on the wire: two empty strings (length + NUL) and two empty sequences.
constexpr std::size_t kMinNodeSize = 4 + 1 + 4 + 1 + 4 + 4;

std::optional<ParticipantEntities> parse_body(std::span<const std::uint8_t> body, bool little_endian,
                                              std::size_t gid_size) {
  CdrReader reader(body, little_endian);
  ParticipantEntities entities;
  std::uint32_t node_count = 0;
  if (!reader.read_gid(entities.gid, gid_size) || !reader.read_count(node_count, kMinNodeSize)) {
    return std::nullopt;
  }
  entities.nodes.resize(node_count);
  for (NodeEntities& node : entities.nodes) {
    if (!reader.read_string(node.node_namespace) || !reader.read_string(node.node_name) ||
        !read_gid_sequence(reader, gid_size, node.reader_gids) ||
        !read_gid_sequence(reader, gid_size, node.writer_gids)) {
      return std::nullopt;
    }
  }
  if (reader.remaining() > kMaxPadding) return std::nullopt;
  return entities;
}

constexpr std::size_t wire_gid_size(GidLayout layout) { return layout == GidLayout::Bytes24 ? 24 : 16; }

class CdrWriter {
 public:
  explicit CdrWriter(std::vector<std::uint8_t>& out) : out_(out), body_start_(out.size()) {}

  void write_u32(std::uint32_t value) {
    while ((out_.size() - body_start_) % 4 != 0) out_.push_back(0);
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void write_gid(const Gid& gid, std::size_t wire_size) {
    out_.insert(out_.end(), gid.bytes.begin(), gid.bytes.end());
    out_.resize(out_.size() + (wire_size - gid.bytes.size()), 0);
  }
  void write_string(const std::string& value) {
    write_u32(static_cast<std::uint32_t>(value.size() + 1));
    out_.insert(out_.end(), value.begin(), value.end());
    out_.push_back(0);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t body_start_;
};

}  // namespace

std::size_t GidHash::operator()(const Gid& gid) const noexcept {
  // GUIDs of one participant share their first 12 bytes and differ in the last 4: mix both halves
  // so that every byte counts (a multiply-xorshift finaliser, two words instead of 16 bytes).
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, gid.bytes.data(), sizeof low);
  std::memcpy(&high, gid.bytes.data() + sizeof low, sizeof high);
  std::uint64_t hash = (low ^ (high * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 31;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 29;
  return static_cast<std::size_t>(hash);
}

std::optional<DecodedDiscoveryInfo> parse_discovery_info(std::span<const std::uint8_t> serialized) {
  // Encapsulation: 00 00 is big-endian CDR, 00 01 little-endian; the option bytes are ignored.
  if (serialized.size() < kHeaderSize || serialized[0] != 0 || serialized[1] > 1) return std::nullopt;
  const bool little_endian = serialized[1] == 1;
  const auto body = serialized.subspan(kHeaderSize);
  for (GidLayout layout : {GidLayout::Bytes16, GidLayout::Bytes24}) {
    if (auto entities = parse_body(body, little_endian, wire_gid_size(layout))) {
      return DecodedDiscoveryInfo{std::move(*entities), layout};
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> serialize_discovery_info(const ParticipantEntities& entities, GidLayout layout) {
  const std::size_t gid_size = wire_gid_size(layout);
  // The little-endian CDR header, appended to a vector with room for the rest: GCC 12 in Release
  // reads the first insert into a vector built from a 4-byte list as out of bounds (-Warray-bounds).
  std::vector<std::uint8_t> out;
  out.reserve(256);
  for (std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x00}, std::uint8_t{0x00}})
    out.push_back(byte);
  CdrWriter writer(out);
  writer.write_gid(entities.gid, gid_size);
  writer.write_u32(static_cast<std::uint32_t>(entities.nodes.size()));
  for (const NodeEntities& node : entities.nodes) {
    writer.write_string(node.node_namespace);
    writer.write_string(node.node_name);
    writer.write_u32(static_cast<std::uint32_t>(node.reader_gids.size()));
    for (const Gid& gid : node.reader_gids) writer.write_gid(gid, gid_size);
    writer.write_u32(static_cast<std::uint32_t>(node.writer_gids.size()));
    for (const Gid& gid : node.writer_gids) writer.write_gid(gid, gid_size);
  }
  return out;
}

GidLayout gid_layout_for_distro(std::string_view ros_distro) {
  // Releases up to Humble pad GIDs to 24 bytes; Iron shrank them to 16.
  constexpr std::array<std::string_view, 7> kPaddedReleases = {"ardent",   "bouncy", "crystal", "dashing",
                                                               "eloquent", "foxy",   "galactic"};
  if (ros_distro == "humble" ||
      std::find(kPaddedReleases.begin(), kPaddedReleases.end(), ros_distro) != kPaddedReleases.end()) {
    return GidLayout::Bytes24;
  }
  return GidLayout::Bytes16;
}

}  // namespace vellumor::dds
