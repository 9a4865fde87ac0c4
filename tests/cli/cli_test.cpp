/*
 * Runs argument lists through the command line parser and compares the whole outcome: the parsed
 * values, or the exit status with the exact text for both output streams. Two parameterized suites
 * carry the tables, one for lists that parse and one for lists that end the program with help,
 * version or an error. Their rows go through parse(), which puts a program path in front, and the
 * expected error texts share one layout helper. Plain tests cover what depends on the program path
 * itself.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace vellumor {
namespace {

// Compared byte for byte, so the column spacing and the final line feed count. The defaults named
// here are the ones the CliAccepts rows expect for options left out.
constexpr std::string_view kHelp =
    "Usage: vellumor-bin [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --node <NODE>          ROS2 node name [default: /tarnwick/_discovery]\n"
    "  -i, --interval <INTERVAL>  graph update interval in milliseconds [default: 800]\n"
    "  -f, --format <FORMAT>      output format [default: json] [possible values: json, bitcode]\n"
    "  -h, --help                 print this help message\n"
    "  -V, --version              print tarnwick agent version\n";

// The version is project()'s, checked against package.xml when CMake runs.
const std::string kVersion = "vellumor-bin " + std::string(kCommandVersion) + "\n";

// The error layout around `problem` (which may carry its own extra lines).
std::string usage_error(const std::string& problem) {
  // The program name can be fixed because parse() passes a path ending in vellumor-bin; a test
  // with another argv[0] has to spell out its own text.
  return "error: " + problem + "\n\nUsage: vellumor-bin [OPTIONS]\n\nFor more information, try '--help'.\n";
}

// Takes the list by value, so the insertion leaves the const test parameter as it was. Without a
// program path in front, the parser would take the first option for argv[0].
Result<Arguments, CliExit> parse(std::vector<std::string_view> args) {
  args.insert(args.begin(), "./build/src/vellumor-bin");
  return parse_command_line(args);
}

// The arguments as a test name shows them: printable bytes, the rest as \xNN.
std::string shown_args(const std::vector<std::string_view>& args) {
  std::string text;
  for (std::string_view arg : args) {
    // An empty argument shows as [], which keeps it apart from an empty list, shown as (none).
    text += text.empty() ? "[" : " [";
    for (char c : arg) {
      // Plain char may be signed: the byte 0xFF would then be -1 and be formatted as FFFFFFFF
      // instead of FF.
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        text += c;
      } else {
        // Room for the backslash, the x, two hex digits and the terminating zero.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
      }
    }
    text += "]";
  }
  return text.empty() ? "(none)" : text;
}

struct Accepted {
  std::vector<std::string_view> args;
  Arguments expected;
  // GoogleTest finds this friend by argument-dependent lookup and prints the parameter with it, so
  // a failing row shows its command line.
  friend void PrintTo(const Accepted& accepted, std::ostream* os) { *os << shown_args(accepted.args); }
};

class CliAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(CliAccepts, YieldsArguments) {
  auto parsed = parse(GetParam().args);
  // Has to be an ASSERT: the next line reads the value, which a failed parse does not have. The
  // streamed usage error tells why the row was refused.
  ASSERT_TRUE(parsed.has_value()) << parsed.error().err;
  EXPECT_EQ(*parsed, GetParam().expected);
}

constexpr auto kJson = OutputFormat::Json;
constexpr auto kBitcode = OutputFormat::Bitcode;

// A value may follow its option as the next argument, after '=', or, for a short option, directly:
// -i 500, -i=500 and -i500 all give 500, the '=' not being part of the value. Only the first '='
// of a long option splits, and a separate value such as a=b stays whole. A lone "-" counts as a
// value, and the node name may even be empty. Intervals are decimal, so 007 is 7, and they reach
// from 0 to 18446744073709551615, the largest 64-bit unsigned number. The last row shows that
// options may come in another order than the help lists them.
INSTANTIATE_TEST_SUITE_P(
    Table, CliAccepts,
    testing::Values(Accepted{{}, {"/tarnwick/_discovery", 800, kJson}},
                    Accepted{{"--node", "/a/b"}, {"/a/b", 800, kJson}},
                    Accepted{{"--node=/a/b"}, {"/a/b", 800, kJson}},
                    Accepted{{"--node", ""}, {"", 800, kJson}}, Accepted{{"--node=/"}, {"/", 800, kJson}},
                    Accepted{{"--node="}, {"", 800, kJson}}, Accepted{{"--node", "-"}, {"-", 800, kJson}},
                    Accepted{{"--node", "a=b"}, {"a=b", 800, kJson}},
                    Accepted{{"-i", "500"}, {"/tarnwick/_discovery", 500, kJson}},
                    Accepted{{"-i500"}, {"/tarnwick/_discovery", 500, kJson}},
                    Accepted{{"-i=500"}, {"/tarnwick/_discovery", 500, kJson}},
                    Accepted{{"--interval", "500"}, {"/tarnwick/_discovery", 500, kJson}},
                    Accepted{{"--interval=500"}, {"/tarnwick/_discovery", 500, kJson}},
                    Accepted{{"-i", "0"}, {"/tarnwick/_discovery", 0, kJson}},
                    Accepted{{"-i", "007"}, {"/tarnwick/_discovery", 7, kJson}},
                    Accepted{{"--interval", "18446744073709551615"},
                             {"/tarnwick/_discovery", 18446744073709551615u, kJson}},
                    Accepted{{"-f", "bitcode"}, {"/tarnwick/_discovery", 800, kBitcode}},
                    Accepted{{"-fbitcode"}, {"/tarnwick/_discovery", 800, kBitcode}},
                    Accepted{{"-f=json"}, {"/tarnwick/_discovery", 800, kJson}},
                    Accepted{{"--format=bitcode"}, {"/tarnwick/_discovery", 800, kBitcode}},
                    Accepted{{"-f", "bitcode", "--node", "x", "-i", "1"}, {"x", 1, kBitcode}}));

struct Ended {
  std::vector<std::string_view> args;
  CliExit expected;
  friend void PrintTo(const Ended& ended, std::ostream* os) { *os << shown_args(ended.args); }
};

class CliEnds : public testing::TestWithParam<Ended> {};

TEST_P(CliEnds, PrintsAndExits) {
  auto parsed = parse(GetParam().args);
  // Stops on a list that parsed after all, since such a result has no error to read below.
  ASSERT_FALSE(parsed.has_value());
  const CliExit& exit = parsed.error();
  // All three parts are compared, so the right text on the wrong stream fails as well.
  EXPECT_EQ(exit.status, GetParam().expected.status);
  EXPECT_EQ(exit.out, GetParam().expected.out);
  EXPECT_EQ(exit.err, GetParam().expected.err);
}

// Help and version are successful ends: status 0, the text on standard output, nothing on standard
// error.
CliExit shown(std::string_view text) { return {0, std::string(text), ""}; }
// A usage error ends with status 2 and leaves standard output empty. The problem text is passed
// without a final line feed, as usage_error adds what follows it.
CliExit refused(const std::string& problem) { return {2, "", usage_error(problem)}; }

// What stands behind the deciding option is not examined: in "-i 5 -V -i x" the second -i would be
// both a repetition and a bad number, yet the version is printed. The same holds inside a group of
// short options, so -hV gives help and -Vx gives the version without a complaint about x. In the
// last row "-" is taken as the node name, which leaves --help to be read as an option.
INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, CliEnds,
    testing::Values(Ended{{"-h"}, shown(kHelp)}, Ended{{"--help"}, shown(kHelp)},
                    Ended{{"-V"}, shown(kVersion)}, Ended{{"--version"}, shown(kVersion)},
                    // The first help or version option ends parsing.
                    Ended{{"-V", "--bogus"}, shown(kVersion)}, Ended{{"-h", "-V"}, shown(kHelp)},
                    Ended{{"-V", "-h"}, shown(kVersion)},
                    Ended{{"-i", "5", "-V", "-i", "x"}, shown(kVersion)}, Ended{{"-hV"}, shown(kHelp)},
                    Ended{{"-Vx"}, shown(kVersion)}, Ended{{"--node", "-", "--help"}, shown(kHelp)}));

// A separate value starting with '-' counts as missing, so "--interval -5" lacks a value while
// "--interval=-5" reaches the number parser. Numbers are read from the left: 99999999999999999999x
// overflows at its twentieth digit, before the x is seen. A repeated option is refused before its
// value is checked. Tips depend on case: "Bitcode" shares six of seven letters with "bitcode",
// "JSON" none with "json". Invalid UTF-8 in a value gets its own error; in an unknown argument it
// is shown as U+FFFD (EF BF BD). The literals split before "de" because \xff would otherwise
// swallow those hex digits.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliEnds,
    testing::Values(
        Ended{{"--bogus"}, refused("unexpected argument '--bogus' found")},
        Ended{{"--bogus", "-V"}, refused("unexpected argument '--bogus' found")},
        Ended{{"--bogus=1"}, refused("unexpected argument '--bogus' found")},
        Ended{{"--nod", "x"},
              refused("unexpected argument '--nod' found\n\n"
                      "  tip: a similar argument exists: '--node'")},
        Ended{{"--Format=json"},
              refused("unexpected argument '--Format' found\n\n"
                      "  tip: a similar argument exists: '--format'")},
        Ended{{"-n", "/a/b"}, refused("unexpected argument '-n' found")},
        Ended{{"-x5"}, refused("unexpected argument '-x' found")},
        Ended{{"foo"}, refused("unexpected argument 'foo' found")},
        Ended{{""}, refused("unexpected argument '' found")},
        Ended{{"-"}, refused("unexpected argument '-' found")},
        Ended{{"--"}, refused("unexpected argument '--' found")},
        Ended{{"--", "-V"}, refused("unexpected argument '--' found")},
        Ended{{"--node", "x", "y"}, refused("unexpected argument 'y' found")},
        Ended{{"--help=yes"}, refused("unexpected value 'yes' for '--help' found; no more were expected")},
        Ended{{"--version="}, refused("unexpected value '' for '--version' found; no more were expected")},
        Ended{{"--node"}, refused("a value is required for '--node <NODE>' but none was supplied")},
        Ended{{"-i"}, refused("a value is required for '--interval <INTERVAL>' but none was supplied")},
        Ended{{"--node", "-h"}, refused("a value is required for '--node <NODE>' but none was supplied")},
        Ended{{"--node", "--bogus"},
              refused("a value is required for '--node <NODE>' but none was supplied")},
        Ended{{"--interval", "-5"},
              refused("a value is required for '--interval <INTERVAL>' but none was supplied")},
        Ended{{"--format"},
              refused("a value is required for '--format <FORMAT>' but none was supplied\n"
                      "  [possible values: json, bitcode]")},
        Ended{{"-f="},
              refused("a value is required for '--format <FORMAT>' but none was supplied\n"
                      "  [possible values: json, bitcode]")},
        Ended{{"--interval", "1.5"},
              refused("invalid value '1.5' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{{"--interval", "10ms"},
              refused("invalid value '10ms' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{{"--interval=-5"},
              refused("invalid value '-5' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{{"-i", "+5"},
              refused("invalid value '+5' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{{"-i", " 5"},
              refused("invalid value ' 5' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{
            {"--interval="},
            refused("invalid value '' for '--interval <INTERVAL>': cannot parse integer from empty string")},
        Ended{{"--interval", "18446744073709551616"},
              refused("invalid value '18446744073709551616' for '--interval <INTERVAL>': "
                      "number too large to fit in target type")},
        Ended{{"-i", "99999999999999999999x"},
              refused("invalid value '99999999999999999999x' for '--interval <INTERVAL>': "
                      "number too large to fit in target type")},
        Ended{{"-f", "jsn"},
              refused("invalid value 'jsn' for '--format <FORMAT>'\n"
                      "  [possible values: json, bitcode]\n\n"
                      "  tip: a similar value exists: 'json'")},
        Ended{{"--format", "JSON"},
              refused("invalid value 'JSON' for '--format <FORMAT>'\n"
                      "  [possible values: json, bitcode]")},
        Ended{{"--format", "Bitcode"},
              refused("invalid value 'Bitcode' for '--format <FORMAT>'\n"
                      "  [possible values: json, bitcode]\n\n"
                      "  tip: a similar value exists: 'bitcode'")},
        Ended{{"--format", "xml"},
              refused("invalid value 'xml' for '--format <FORMAT>'\n"
                      "  [possible values: json, bitcode]")},
        Ended{{"--interval", "5", "--interval", "6"},
              refused("the argument '--interval <INTERVAL>' cannot be used multiple times")},
        Ended{{"--node=a", "--node", "a"},
              refused("the argument '--node <NODE>' cannot be used multiple times")},
        Ended{{"-f", "json", "-fjson"},
              refused("the argument '--format <FORMAT>' cannot be used multiple times")},
        // Problems are reported in the order they are met on the line.
        Ended{{"--interval", "x", "--bogus"},
              refused("invalid value 'x' for '--interval <INTERVAL>': invalid digit found in string")},
        Ended{{"-i", "1", "-i", "x"},
              refused("the argument '--interval <INTERVAL>' cannot be used multiple times")},
        Ended{{"--node", "\xff"}, refused("invalid UTF-8 was detected in one or more arguments")},
        Ended{{"-f\xc3"}, refused("invalid UTF-8 was detected in one or more arguments")},
        Ended{{"--no\xff"
               "de"},
              refused("unexpected argument '--no\xef\xbf\xbd"
                      "de' found")},
        Ended{{"-\xe2\x82"}, refused("unexpected argument '-\xef\xbf\xbd' found")},
        Ended{{"-\xc3\xa9"}, refused("unexpected argument '-\xc3\xa9' found")},
        Ended{{"a\xc0\x80"
               "z"},
              refused("unexpected argument 'a\xef\xbf\xbd\xef\xbf\xbd"
                      "z' found")}));

// Calls the parser directly, as parse() would put its own path in front. The usage line shows the
// last component of argv[0], here "agent" from /opt/bin/agent.
TEST(CliUsageLine, NamesTheExecutableFile) {
  std::vector<std::string_view> args{"/opt/bin/agent", "--bogus"};
  auto parsed = parse_command_line(args);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().err,
            "error: unexpected argument '--bogus' found\n\n"
            "Usage: agent [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
}

// Unlike the usage line, the version text does not follow argv[0]: a renamed executable still
// reports itself as vellumor-bin.
TEST(CliUsageLine, VersionKeepsTheCommandName) {
  std::vector<std::string_view> args{"/opt/bin/agent", "-V"};
  auto parsed = parse_command_line(args);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().out, kVersion);
}

// Here even argv[0] is absent, so the parser may not read a first element without checking. The
// outcome has to equal a default-constructed Arguments, which ties that type's initial values to
// the parser's defaults.
TEST(CliUsageLine, AnEmptyArgumentVectorParsesToTheDefaults) {
  auto parsed = parse_command_line({});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, Arguments{});
}

// Trailing slashes, doubled slashes and a final "/." are skipped, so dir/agent/. still gives
// "agent". Where no usable name is left, as with an empty path, "/", "." or a path ending in "..",
// the fallback is vellumor-bin. A last component that is not valid UTF-8 falls back too, while bad
// bytes in a directory before it do no harm.
TEST(CliProgramName, IsTheLastPathComponent) {
  struct Case {
    std::string_view argv0, name;
  };
  for (auto [argv0, name] : std::vector<Case>{{"./build/vellumor-bin", "vellumor-bin"},
                                              {"agent", "agent"},
                                              {"/usr/bin/agent/", "agent"},
                                              {"dir/agent/.", "agent"},
                                              {"dir//agent", "agent"},
                                              {"", "vellumor-bin"},
                                              {"/", "vellumor-bin"},
                                              {".", "vellumor-bin"},
                                              {"..", "vellumor-bin"},
                                              {"dir/..", "vellumor-bin"},
                                              {"/x/ag\xffnt", "vellumor-bin"},
                                              {"/\xff/agent", "agent"}}) {
    EXPECT_EQ(program_name(argv0), name) << argv0;
  }
}

}  // namespace
}  // namespace vellumor
