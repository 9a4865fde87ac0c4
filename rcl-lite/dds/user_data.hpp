#pragma once
// USER_DATA of ROS 2 participants and endpoints: "key=value;" pairs.

#include <optional>
#include <string>
#include <string_view>

namespace vellumor::dds {

// The value of `key`, or nothing when no pair has that key. Unknown keys and text that is
// not a pair are ignored.
std::optional<std::string> find_user_data_value(std::string_view user_data, std::string_view key);

std::string participant_user_data(std::string_view enclave);

// Endpoints carry a pair of ours so that peers parsing USER_DATA find it well formed.
inline constexpr std::string_view kEndpointUserData = "rcllite=1;";

}  // namespace vellumor::dds
