#pragma once
// The command line: five options, parsed without side effects so that every
// outcome (arguments, help, version, usage error) can be checked as data.

#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/version.hpp"
#include "util/result.hpp"

namespace vellumor {

// What the process does instead of starting: print and exit.
struct CliExit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
  bool operator==(const CliExit&) const = default;
};

inline constexpr std::string_view kCommandName = "vellumor-bin";

// `argv[0]` names the program; the rest are read left to right.
Result<Arguments, CliExit> parse_command_line(std::span<const std::string_view> argv);

// The program name shown in usage lines: the file name of `argv0`, or the
// command name where it has none or it is not UTF-8.
std::string program_name(std::string_view argv0);

}  // namespace vellumor
