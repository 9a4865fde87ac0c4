#pragma once
// The ros_discovery_info sample (rmw_dds_common/msg/ParticipantEntitiesInfo) as bytes and as a
// struct. Pure: no DDS here, so the codec can be unit-tested and fuzzed on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor::dds {

// A DDS GUID: 12-byte prefix, 4-byte big-endian entity id.
struct Gid {
  std::array<std::uint8_t, 16> bytes{};
  auto operator<=>(const Gid&) const = default;
  // Spelled out: the defaulted one calls memcmp, and every cache lookup compares GIDs.
  bool operator==(const Gid& other) const noexcept {
    return std::memcmp(bytes.data(), other.bytes.data(), bytes.size()) == 0;
  }
};

struct GidHash {
  std::size_t operator()(const Gid& gid) const noexcept;
};

// Humble and older pad a GID to 24 bytes on the wire; Iron and later send the 16 bytes alone.
enum class GidLayout { Bytes16, Bytes24 };

struct NodeEntities {
  std::string node_namespace;
  std::string node_name;
  std::vector<Gid> reader_gids;
  std::vector<Gid> writer_gids;
  bool operator==(const NodeEntities&) const = default;
};

struct ParticipantEntities {
  Gid gid;
  std::vector<NodeEntities> nodes;
  bool operator==(const ParticipantEntities&) const = default;
};

struct DecodedDiscoveryInfo {
  ParticipantEntities entities;
  GidLayout layout = GidLayout::Bytes16;
};

// Names longer than this are not valid ROS names; the message bounds them too.
inline constexpr std::size_t kMaxDiscoveryNameLength = 256;

// Decodes one serialised sample, the 4-byte encapsulation header included. The GID layout is
// the one that consumes the whole body (up to 3 bytes of padding may follow). Anything
// malformed yields nothing; no allocation is larger than the input justifies.
std::optional<DecodedDiscoveryInfo> parse_discovery_info(std::span<const std::uint8_t> serialized);

// Encodes little-endian classic CDR with the encapsulation header `00 01 00 00`.
std::vector<std::uint8_t> serialize_discovery_info(const ParticipantEntities& entities, GidLayout layout);

// The layout the named ROS 2 release uses; unnamed or unknown releases get the current one.
GidLayout gid_layout_for_distro(std::string_view ros_distro);

}  // namespace vellumor::dds
