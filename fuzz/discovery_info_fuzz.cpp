// The ros_discovery_info parser on arbitrary bytes: any process on the network
// can publish a sample on that topic. It must accept or reject without reading
// out of bounds or allocating beyond the input, and what it accepts must be
// written back and read again unchanged.
#include <cstdint>
#include <span>

#include "discovery_info.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumor::dds;
  auto decoded = parse_discovery_info(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  for (const NodeEntities& node : decoded->entities.nodes) {
    FUZZ_CHECK(node.node_name.size() <= kMaxDiscoveryNameLength);
    FUZZ_CHECK(node.node_namespace.size() <= kMaxDiscoveryNameLength);
  }
  auto again = parse_discovery_info(serialize_discovery_info(decoded->entities, decoded->layout));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->entities == decoded->entities);
  return 0;
}
