#include "names.hpp"

#include <array>

namespace vellumor::rcl_lite {
namespace {

// Letters, digits and '_', as a table: every by-node query checks its name and namespace.
constexpr auto kNameChars = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

bool is_name_char(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A non-empty run of name characters that does not start with a digit.
bool is_valid_token(std::string_view token) {
  if (token.empty() || is_digit(token.front())) return false;
  for (char c : token) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_valid_node_name(std::string_view name) {
  return name.size() <= kMaxNodeNameLength && is_valid_token(name);
}

bool is_valid_namespace(std::string_view namespace_) {
  if (namespace_.empty() || namespace_.front() != '/' || namespace_.size() > kMaxNamespaceLength)
    return false;
  if (namespace_ == "/") return true;
  std::string_view rest = namespace_.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    if (!is_valid_token(rest.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

std::string absolute_namespace(std::string_view namespace_) {
  if (namespace_.empty()) return "/";
  if (namespace_.front() == '/') return std::string(namespace_);
  return "/" + std::string(namespace_);
}

}  // namespace vellumor::rcl_lite
