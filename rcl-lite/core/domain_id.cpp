/*
 * Checks a domain id character by character and returns either the number or an error text. A
 * format error wins over a range error: "999x" is reported as not integral.
 */
#include "domain_id.hpp"

#include <string_view>

namespace vellumor::rcl_lite {

std::variant<std::size_t, std::string> parse_domain_id(const char* value) {
  if (value == nullptr || *value == '\0') return std::size_t{0};
  std::string_view text = value;
  bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::string("ROS_DOMAIN_ID is not an integral number");
  std::size_t number = 0;
  bool too_large = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::string("ROS_DOMAIN_ID is not an integral number");
    number = number * 10 + static_cast<std::size_t>(c - '0');
    too_large = too_large || number > kMaxDomainId;
    if (too_large) number = kMaxDomainId + 1;  // saturate: long digit strings never overflow
  }
  // The sign matters only for a nonzero number: "-0" gives 0, while "-5" and "233" are out of
  // range.
  if (too_large || (negative && number != 0)) return std::string("ROS_DOMAIN_ID is out of range");
  return number;
}

}  // namespace vellumor::rcl_lite
