#pragma once
// Command-line options with a value, spelled "--name VALUE" or "--name=VALUE"
// by every tool.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vellumor {

// Whether `arg` is the option `name`, in either spelling.
inline bool is_option(std::string_view arg, std::string_view name) {
  return arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
}

// The value of the option `name` at args[i] (is_option holds), moving i past a
// value given apart; nothing when it has none.
inline std::optional<std::string_view> option_value(const std::vector<std::string_view>& args, std::size_t& i,
                                                    std::string_view name) {
  const std::string_view arg = args[i];
  if (arg.size() > name.size()) return arg.substr(name.size() + 1);
  if (i + 1 < args.size()) return args[++i];
  return std::nullopt;
}

}  // namespace vellumor
