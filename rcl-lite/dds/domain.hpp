#pragma once
// The Cyclone DDS domains our participants join: each created with our configuration before the
// first of them joins it, and deleted after the last has left.

#include <cstdint>
#include <string>

namespace vellumor::dds {

// Cyclone's configuration for a domain of ours: the user's CYCLONEDDS_URI (`user_uri`, may be
// null), with small stacks for Cyclone's threads and one receive thread, unless the user's sets
// these.
std::string domain_config(const char* user_uri);

// Before one of our participants is created in `domain_id`. False and `error` set when Cyclone
// cannot start the domain.
bool join_domain(std::uint32_t domain_id, std::string& error);
// After that participant is deleted.
void leave_domain(std::uint32_t domain_id);

}  // namespace vellumor::dds
