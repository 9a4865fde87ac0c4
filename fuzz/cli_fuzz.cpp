// The command line on arbitrary argument vectors (the input split at NUL
// bytes, as the kernel would hand them over). Every vector ends in arguments,
// in help or version (status 0, standard output only) or in a usage error
// (status 2, one report on standard error); every text is valid UTF-8; and
// parsed arguments, written back as options, parse to the same arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "fuzz_check.hpp"
#include "util/utf8.hpp"

namespace {

using namespace vellumor;

std::vector<std::string_view> split_at_nul(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> argv;
  for (;;) {
    std::size_t nul = all.find('\0');
    argv.push_back(all.substr(0, nul));
    if (nul == std::string_view::npos) break;
    all.remove_prefix(nul + 1);
  }
  return argv;
}

void check_exit(const CliExit& exit) {
  FUZZ_CHECK(exit.status == 0 || exit.status == 2);
  FUZZ_CHECK(is_valid_utf8(exit.out));
  FUZZ_CHECK(is_valid_utf8(exit.err));
  if (exit.status == 0) {
    FUZZ_CHECK(!exit.out.empty() && exit.err.empty());
  } else {
    FUZZ_CHECK(exit.out.empty() && exit.err.starts_with("error: "));
  }
}

void check_round_trip(const Arguments& arguments) {
  FUZZ_CHECK(arguments.format == OutputFormat::Json || arguments.format == OutputFormat::Bitcode);
  FUZZ_CHECK(is_valid_utf8(arguments.node));
  const std::string node = "--node=" + arguments.node;
  const std::string interval = "-i" + std::to_string(arguments.interval);
  const std::string format = arguments.format == OutputFormat::Json ? "json" : "bitcode";
  const std::vector<std::string_view> again{"vellumor-bin", node, interval, "--format", format};
  auto reparsed = parse_command_line(again);
  FUZZ_CHECK(reparsed.has_value());
  FUZZ_CHECK(*reparsed == arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> argv = split_at_nul(data, size);
  auto parsed = parse_command_line(argv);
  if (parsed) {
    check_round_trip(*parsed);
  } else {
    check_exit(parsed.error());
  }
  return 0;
}
