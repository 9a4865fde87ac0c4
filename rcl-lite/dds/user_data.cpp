/*
 * Reads and writes the semicolon-separated key=value text of USER_DATA; the search walks the pairs
 * from the left and returns the first match as a copy.
 */
#include "user_data.hpp"

namespace vellumor::dds {

std::optional<std::string> find_user_data_value(std::string_view user_data, std::string_view key) {
  while (!user_data.empty()) {
    // Without a further semicolon end is npos, so the last pair may lack its terminator.
    const std::size_t end = user_data.find(';');
    const std::string_view pair = user_data.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == key) {
      return std::string(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    user_data.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string participant_user_data(std::string_view enclave) {
  return "enclave=" + std::string(enclave) + ";";
}

}  // namespace vellumor::dds
