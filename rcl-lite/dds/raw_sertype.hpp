#pragma once
// A Cyclone DDS sertype that carries samples as their serialised bytes. It serves every topic
// we create: ros_discovery_info (whose layout we decode ourselves) and the ROS endpoints of
// graph peers and of the agent, which never write data and need only their type's name.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ddsi_sertype;
struct ddsi_serdata;

namespace vellumor::dds {

// A new keyless, XCDR1-only sertype named `type_name`. dds_create_topic_sertype takes it over.
ddsi_sertype* make_raw_sertype(const std::string& type_name);

// A sample of `type` holding `serialized` (the encapsulation header included), for dds_writecdr.
ddsi_serdata* make_raw_serdata(const ddsi_sertype* type, std::span<const std::uint8_t> serialized);

// The serialised bytes of any sample, the encapsulation header included.
std::vector<std::uint8_t> serialized_bytes(const ddsi_serdata* serdata);

}  // namespace vellumor::dds
