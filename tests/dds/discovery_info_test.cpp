/*
 * Checks the codec for discovery samples, which carry a participant's GID and its nodes with their
 * reader and writer GIDs. A GID takes 16 or 24 bytes on the wire and the parser is not told which,
 * so it must work the layout out from the bytes alone. Some tests feed the serialiser's output
 * back to the parser; others start from a sample built by hand, so that a mistake shared by both
 * directions would still show. The rest damage a good sample by cutting, padding, byte swapping or
 * overwriting it, and check what is still accepted.
 */
#include "discovery_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vellumor::dds {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Differing first and last bytes make a GID that is shifted or cut short on the way compare
// unequal.
Gid gid_with(std::uint8_t first, std::uint8_t last) {
  Gid gid;
  gid.bytes.fill(0x11);
  gid.bytes.front() = first;
  gid.bytes.back() = last;
  return gid;
}

// The second node has no endpoints, so the round trip also covers empty GID lists after a filled
// node.
ParticipantEntities sample_entities() {
  return ParticipantEntities{
      gid_with(0x01, 0xc1),
      {NodeEntities{"/", "talker", {gid_with(0x01, 0x04)}, {gid_with(0x01, 0x03), gid_with(0x02, 0x03)}},
       NodeEntities{"/ns", "listener_x", {}, {}}}};
}

void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Written out by hand from the message layout: one node "/" "n", one reader, no writers.
Bytes handmade_sample(std::size_t gid_size) {
  // The second byte, 1, marks little-endian; ReadsBigEndianSamples clears it. Alignment counts
  // from after these four bytes.
  Bytes out{0x00, 0x01, 0x00, 0x00};
  out.insert(out.end(), gid_size, 0xaa);                      // participant gid
  append_u32(out, 1);                                         // one node
  // The length counts the closing NUL, so "/" is written as 2. Its two bytes leave the next uint32
  // unaligned, hence two bytes of padding.
  append_u32(out, 2), out.insert(out.end(), {'/', 0});        // namespace "/"
  out.insert(out.end(), 2, 0);                                // align
  append_u32(out, 2), out.insert(out.end(), {'n', 0});        // name "n"
  out.insert(out.end(), 2, 0);                                // align
  append_u32(out, 1), out.insert(out.end(), gid_size, 0xbb);  // one reader
  append_u32(out, 0);                                         // no writers
  return out;
}

TEST(DiscoveryInfo, RoundTripsInBothLayouts) {
  for (GidLayout layout : {GidLayout::Bytes16, GidLayout::Bytes24}) {
    const auto decoded = parse_discovery_info(serialize_discovery_info(sample_entities(), layout));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->layout, layout);
    EXPECT_EQ(decoded->entities, sample_entities());
  }
}

TEST(DiscoveryInfo, ReadsHandWrittenSamplesOfBothSizes) {
  // In the 24-byte sample all 24 bytes are 0xaa, yet the expected GID has only the 16 a Gid holds.
  // The parser must drop the last 8 without requiring them to be zero.
  for (auto [gid_size, layout] : {std::pair{16u, GidLayout::Bytes16}, std::pair{24u, GidLayout::Bytes24}}) {
    const auto decoded = parse_discovery_info(handmade_sample(gid_size));
    ASSERT_TRUE(decoded.has_value()) << gid_size;
    EXPECT_EQ(decoded->layout, layout);
    Gid participant, reader;
    participant.bytes.fill(0xaa);
    reader.bytes.fill(0xbb);
    EXPECT_EQ(decoded->entities, (ParticipantEntities{participant, {NodeEntities{"/", "n", {reader}, {}}}}));
  }
}

TEST(DiscoveryInfo, WritesLittleEndianWithZeroOptions) {
  const Bytes bytes = serialize_discovery_info(ParticipantEntities{gid_with(1, 2), {}}, GidLayout::Bytes24);
  // Header, one wide GID and a node count of 0 make 32 bytes. The GID starts at 4, so its kept 16
  // bytes end at 20 and the filler runs to 28.
  ASSERT_EQ(bytes.size(), 4u + 24u + 4u);
  EXPECT_EQ((Bytes{bytes.begin(), bytes.begin() + 4}), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ((Bytes{bytes.begin() + 20, bytes.begin() + 28}), Bytes(8, 0));  // Humble's 8 zero bytes
}

// The hard case, as no node data helps to tell them apart: the samples take 24 and 32 bytes. The
// longer one also starts like a 16-byte sample with a node count of 0, but that reading leaves 8
// bytes over.
TEST(DiscoveryInfo, EmptyParticipantsOfBothLayoutsAreToldApart) {
  for (GidLayout layout : {GidLayout::Bytes16, GidLayout::Bytes24}) {
    const auto decoded =
        parse_discovery_info(serialize_discovery_info(ParticipantEntities{gid_with(5, 6), {}}, layout));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->layout, layout);
  }
}

TEST(DiscoveryInfo, ToleratesPaddingAndOptionBytes) {
  // Up to 3 spare bytes can be alignment padding. A fourth would be a whole uint32, so the sample
  // no longer fits its layout.
  for (std::size_t padding = 0; padding <= 4; ++padding) {
    Bytes bytes = serialize_discovery_info(sample_entities(), GidLayout::Bytes16);
    bytes[2] = 0x12, bytes[3] = 0x03;  // options, as Cyclone's own serialiser may set them
    bytes.insert(bytes.end(), padding, 0);
    EXPECT_EQ(parse_discovery_info(bytes).has_value(), padding <= 3) << padding;
  }
}

TEST(DiscoveryInfo, ReadsBigEndianSamples) {
  // Only the numbers depend on byte order; GIDs and text are plain bytes and stay as they are.
  Bytes bytes = handmade_sample(16);
  bytes[1] = 0x00;
  // Swap every uint32 in place: they sit at body offsets 16, 20, 28, 36, 56.
  for (std::size_t offset : {16u, 20u, 28u, 36u, 56u}) {
    std::swap(bytes[4 + offset], bytes[4 + offset + 3]);
    std::swap(bytes[4 + offset + 1], bytes[4 + offset + 2]);
  }
  const auto decoded = parse_discovery_info(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->entities.nodes.at(0).node_name, "n");
}

TEST(DiscoveryInfo, RejectsEveryTruncation) {
  for (GidLayout layout : {GidLayout::Bytes16, GidLayout::Bytes24}) {
    const Bytes full = serialize_discovery_info(sample_entities(), layout);
    for (std::size_t size = 0; size < full.size(); ++size) {
      const auto decoded = parse_discovery_info(Bytes(full.begin(), full.begin() + static_cast<long>(size)));
      // A Humble sample cut right after its GID reads as a complete, empty 16-byte one: its
      // padding zeros are a node count of 0. Nothing else of a cut sample may be read.
      const bool empty_participant_prefix = layout == GidLayout::Bytes24 && size >= 24 && size <= 27;
      // The lower bound is 4 + 16 + 4 = 24 bytes, and up to 3 more pass as padding. At 28 the
      // leftover is 4 bytes, so the cut sample must fail again.
      if (empty_participant_prefix && decoded) {
        EXPECT_TRUE(decoded->entities.nodes.empty());
      } else {
        EXPECT_FALSE(decoded.has_value()) << size;
      }
    }
  }
}

struct Malformed {
  const char* what;
  // Counted from the start of the header, so it is 4 more than a body offset: the node count is at
  // 20, the namespace at 24, the name at 32, the reader count at 40 and the writer count at 60.
  std::size_t offset;  // into handmade_sample(16)
  std::vector<std::uint8_t> bytes;
};

class DiscoveryInfoMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(DiscoveryInfoMalformed, IsRejected) {
  // The patch overwrites bytes and never changes the length, so it must end within the sample's 64
  // bytes. A case passes only if the damaged sample fits neither GID size.
  Bytes bytes = handmade_sample(16);
  std::copy(GetParam().bytes.begin(), GetParam().bytes.end(),
            bytes.begin() + static_cast<long>(GetParam().offset));
  EXPECT_FALSE(parse_discovery_info(bytes).has_value());
}

// The huge counts must be refused against the bytes that are left. In the inner NUL case, length 3
// takes in 'n', its NUL and one padding zero, so the string does end in NUL and only the inner one
// is wrong.
INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryInfoMalformed,
                         testing::Values(Malformed{"unknown encapsulation", 0, {0x00, 0x07}},
                                         Malformed{"not CDR", 0, {0x01, 0x01}},
                                         Malformed{"absurd node count", 20, {0xff, 0xff, 0xff, 0xff}},
                                         Malformed{"node count one too many", 20, {0x02, 0, 0, 0}},
                                         Malformed{"absurd string length", 24, {0xff, 0xff, 0xff, 0x7f}},
                                         Malformed{"string without its NUL", 28, {'/', 'x'}},
                                         Malformed{"empty string length", 24, {0, 0, 0, 0}},
                                         Malformed{"NUL inside a string", 32, {0x03, 0, 0, 0, 'n', 0}},
                                         Malformed{"absurd reader count", 40, {0xff, 0xff, 0xff, 0xff}},
                                         Malformed{"absurd writer count", 60, {0x00, 0x00, 0x00, 0x10}}),
                         [](const testing::TestParamInfo<Malformed>& row) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "not CDR" becomes "not_CDR". Two descriptions must not
                           // become equal this way.
                           std::string name = row.param.what;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(DiscoveryInfo, RejectsNamesBeyondTheMessageBound) {
  // The bound is inclusive and leaves out the NUL: exactly kMaxDiscoveryNameLength characters
  // pass, one more fails.
  ParticipantEntities entities{gid_with(1, 1),
                               {NodeEntities{"/", std::string(kMaxDiscoveryNameLength, 'n'), {}, {}}}};
  EXPECT_TRUE(parse_discovery_info(serialize_discovery_info(entities, GidLayout::Bytes16)).has_value());
  entities.nodes[0].node_name.push_back('n');
  EXPECT_FALSE(parse_discovery_info(serialize_discovery_info(entities, GidLayout::Bytes16)).has_value());
}

TEST(DiscoveryInfo, LayoutFollowsTheRelease) {
  // An empty or unknown name falls back to the 16-byte layout, so only the releases with wide GIDs
  // need to be recognised.
  const std::pair<const char*, GidLayout> cases[] = {
      {"humble", GidLayout::Bytes24}, {"galactic", GidLayout::Bytes24}, {"foxy", GidLayout::Bytes24},
      {"iron", GidLayout::Bytes16},   {"jazzy", GidLayout::Bytes16},    {"rolling", GidLayout::Bytes16},
      {"", GidLayout::Bytes16},       {"unknown", GidLayout::Bytes16},
  };
  for (const auto& [distro, layout] : cases) EXPECT_EQ(gid_layout_for_distro(distro), layout) << distro;
}

}  // namespace
}  // namespace vellumor::dds
