// A small hand-written parser. The help screen and the error reports follow
// the layout that users of Rust command-line tools know (clap's): no C++
// argument library reproduces it byte for byte, and five options do not
// justify adapting one.
#include "cli/cli.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <utility>

#include "cli/cli_similar.hpp"
#include "util/utf8.hpp"

namespace vellumor {

namespace {

// The values double as bit positions in Parser::seen_, which has one bit per entry of kOptions, so
// they must stay below that count.
enum class OptionId : std::uint8_t { Node, Interval, Format, Help, Version };

// One row drives both parsing and the help screen. default_value and possible_values are display
// text only: the real defaults are the initialisers in Arguments, and Parser::store decides which
// formats are accepted, so a change must be made in both places.
struct OptionSpec {
  OptionId id;
  char letter;  // '\0': no short form
  std::string_view name;
  std::string_view value_name;  // empty: takes no value
  std::string_view help;
  std::string_view default_value;
  std::string_view possible_values;
};

// Declaration order is the order of the help screen.
constexpr std::array<OptionSpec, 5> kOptions{{
    {OptionId::Node, '\0', "node", "NODE", "ROS2 node name", "/tarnwick/_discovery", ""},
    {OptionId::Interval, 'i', "interval", "INTERVAL", "graph update interval in milliseconds", "800", ""},
    {OptionId::Format, 'f', "format", "FORMAT", "output format", "json", "json, bitcode"},
    {OptionId::Help, 'h', "help", "", "print this help message", "", ""},
    {OptionId::Version, 'V', "version", "", "print tarnwick agent version", "", ""},
}};

// Candidates for the "similar argument" tip. They repeat the names in kOptions and have to be kept
// in step with it; an option absent here still parses but is not suggested.
constexpr std::array<std::string_view, 5> kLongNames{"node", "interval", "format", "help", "version"};
constexpr std::array<std::string_view, 2> kFormatNames{"json", "bitcode"};

// Matches the full name only, so an abbreviation such as "--int" is not accepted. The pointer
// refers to the constant table and stays valid for the whole run.
const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Takes a whole UTF-8 character rather than a byte, so a multi-byte letter compares unequal to
// every one-byte entry instead of matching by its first byte.
const OptionSpec* find_short(std::string_view letter) {
  for (const OptionSpec& option : kOptions) {
    if (option.letter != '\0' && letter == std::string_view(&option.letter, 1)) return &option;
  }
  return nullptr;
}

// "--interval <INTERVAL>", as errors name an option.
std::string display(const OptionSpec& option) {
  std::string text = "--" + std::string(option.name);
  if (!option.value_name.empty()) text += " <" + std::string(option.value_name) + ">";
  return text;
}

std::string usage_line(std::string_view program) { return "Usage: " + std::string(program) + " [OPTIONS]"; }

// Works in two passes, since the help column depends on the longest left part. That is "  -i,
// --interval <INTERVAL>" with 27 characters, so help texts start after 29; "  -h, --help" has 12
// and is padded with 17 spaces. The six blanks for an option without a letter are as wide as "
// -i, ".
std::string help_screen(std::string_view program) {
  std::array<std::string, kOptions.size()> specs;
  std::size_t width = 0;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionSpec& option = kOptions[i];
    specs[i] = option.letter != '\0' ? std::string("  -") + option.letter + ", " : std::string(6, ' ');
    specs[i] += display(option);
    width = std::max(width, specs[i].size());
  }
  std::string text = usage_line(program) + "\n\nOptions:\n";
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionSpec& option = kOptions[i];
    text += specs[i] + std::string(width + 2 - specs[i].size(), ' ') + std::string(option.help);
    if (!option.default_value.empty()) text += " [default: " + std::string(option.default_value) + "]";
    if (!option.possible_values.empty())
      text += " [possible values: " + std::string(option.possible_values) + "]";
    text += '\n';
  }
  return text;
}

// The reasons are those users know from Rust's integer parsing; a sign is
// never accepted.
std::optional<std::string_view> parse_u64(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return "cannot parse integer from empty string";
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return "invalid digit found in string";
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so value never wraps. After 1844674407370955161 a final 5 passes,
    // giving exactly UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is
    // rejected.
    if (value > (UINT64_MAX - digit) / 10) return "number too large to fit in target type";
    value = value * 10 + digit;
  }
  return std::nullopt;
}

// A lone "-" is not an option, but "-5" is. "--interval -5" therefore reports a missing value,
// whereas "--interval=-5" reaches the integer parser and fails on the sign.
bool reads_as_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

// Reads the arguments once from left to right. Each handler returns nothing to continue or a
// CliExit to stop, so the first help request, version request or error decides the outcome: "-h
// --bogus" prints help, "--bogus -h" reports the error. The views in args_ must outlive the
// parser.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> argv)
      : args_(argv), program_(program_name(argv.empty() ? std::string_view() : argv.front())) {}

  Result<Arguments, CliExit> run() {
    // next_ is advanced before the argument is handled, so take_value finds it pointing at the
    // following one and can consume that too. Index 0 is the program name; an empty argv skips the
    // loop and yields the defaults.
    for (next_ = 1; next_ < args_.size();) {
      std::string_view arg = args_[next_++];
      std::optional<CliExit> exit;
      if (arg.starts_with("--")) {
        exit = long_option(arg.substr(2));
      } else if (reads_as_option(arg)) {
        exit = short_option(arg.substr(1));
      } else {
        exit = unexpected(repair_utf8(arg));
      }
      if (exit) return Unexpected{std::move(*exit)};
    }
    return parsed_;
  }

 private:
  std::optional<CliExit> long_option(std::string_view body) {
    std::size_t equals = body.find('=');
    // Only the first '=' separates, so "--node=a=b" has the value "a=b". Without one, find gives
    // npos and substr takes the whole body.
    std::string_view name = body.substr(0, equals);
    // "--" alone ends nothing here: the agent takes no positional arguments.
    if (!is_valid_utf8(name) || name.empty()) return unexpected("--" + repair_utf8(name));
    const OptionSpec* option = find_long(name);
    if (option == nullptr) {
      std::optional<std::string_view> close = closest_candidate(name, kLongNames);
      if (!close) return unexpected("--" + std::string(name));
      return unexpected("--" + std::string(name), "argument", "--" + std::string(*close));
    }
    // No '=' and an empty value are kept apart: "--node" goes on to take the next argument,
    // "--node=" stores an empty string.
    if (equals == std::string_view::npos) return act(*option, std::nullopt);
    return act(*option, body.substr(equals + 1));
  }

  std::optional<CliExit> short_option(std::string_view body) {
    // The body has at least one byte, as reads_as_option requires more than the dash. Measuring
    // the whole character lets the error name it in full rather than cut it in the middle.
    std::size_t length = utf8_sequence_length(body);
    if (length == 0) return unexpected("-" + repair_utf8(body));
    std::string_view letter = body.substr(0, length);
    const OptionSpec* option = find_short(letter);
    if (option == nullptr) return unexpected("-" + std::string(letter));
    std::string_view rest = body.substr(length);
    if (option->value_name.empty()) return act(*option, std::nullopt);  // a flag acts at once: "-hx" is help
    if (rest.empty()) return act(*option, std::nullopt);
    // Drops one '=' at most: "-i5" and "-i=5" both give "5", "-i==5" gives "=5". "-i=" passes an
    // empty value and does not take the next argument.
    if (rest.starts_with('=')) rest.remove_prefix(1);
    return act(*option, rest);
  }

  // `attached`: the value written into the same argument, if any.
  std::optional<CliExit> act(const OptionSpec& option, std::optional<std::string_view> attached) {
    // Only the long form can bring a value to a flag, as in "--help=x", because short_option
    // passes none for flags.
    if (option.value_name.empty()) {
      if (attached) {
        return usage_error("unexpected value '" + repair_utf8(*attached) + "' for '" + display(option) +
                           "' found; no more were expected");
      }
      if (option.id == OptionId::Help) return CliExit{0, help_screen(program_), ""};
      return CliExit{0, std::string(kCommandName) + " " + std::string(kCommandVersion) + "\n", ""};
    }
    // The value is fetched before the check for repeats, so "-i 5 -i" reports a missing value and
    // "-i 5 -i 6" a repeated argument.
    std::optional<std::string_view> value = attached ? attached : take_value();
    if (!value) return missing_value(option);
    if (seen_.test(static_cast<std::size_t>(option.id))) {
      return usage_error("the argument '" + display(option) + "' cannot be used multiple times");
    }
    seen_.set(static_cast<std::size_t>(option.id));
    if (!is_valid_utf8(*value)) return usage_error("invalid UTF-8 was detected in one or more arguments");
    return store(option, *value);
  }

  // The next argument, unless it reads as an option of its own ("-" alone is a value).
  std::optional<std::string_view> take_value() {
    if (next_ == args_.size() || reads_as_option(args_[next_])) return std::nullopt;
    return args_[next_++];
  }

  std::optional<CliExit> store(const OptionSpec& option, std::string_view value) {
    switch (option.id) {
      case OptionId::Node: parsed_.node = std::string(value); return std::nullopt;
      case OptionId::Interval: {
        // Writes straight into the result, which may hold a partial number after a failure. That
        // does no harm, since the error ends the run and parsed_ is not returned.
        std::optional<std::string_view> reason = parse_u64(value, parsed_.interval);
        if (!reason) return std::nullopt;
        return usage_error("invalid value '" + std::string(value) + "' for '" + display(option) +
                           "': " + std::string(*reason));
      }
      case OptionId::Format:
        if (value == "json")
          parsed_.format = OutputFormat::Json;
        else if (value == "bitcode")
          parsed_.format = OutputFormat::Bitcode;
        else
          return invalid_format(option, value);
        return std::nullopt;
      case OptionId::Help:
      case OptionId::Version: break;
    }
    return std::nullopt;
  }

  std::optional<CliExit> invalid_format(const OptionSpec& option, std::string_view value) {
    // "--format=" and an empty next argument count as no value given, so the message is the one
    // for a missing value rather than an invalid one.
    if (value.empty()) return missing_value(option);
    std::optional<std::string_view> close = closest_candidate(value, kFormatNames);
    return usage_error(
        "invalid value '" + std::string(value) + "' for '" + display(option) + "'" + possible_values(option),
        close ? "value" : "", close ? std::string(*close) : "");
  }

  CliExit missing_value(const OptionSpec& option) {
    return usage_error("a value is required for '" + display(option) + "' but none was supplied" +
                       possible_values(option));
  }

  static std::string possible_values(const OptionSpec& option) {
    if (option.possible_values.empty()) return "";
    // Starts with its own line break so that it can be appended to a message; an option without a
    // list adds nothing.
    return "\n  [possible values: " + std::string(option.possible_values) + "]";
  }

  CliExit unexpected(const std::string& arg, std::string_view tip_kind = "", const std::string& tip = "") {
    return usage_error("unexpected argument '" + arg + "' found", tip_kind, tip);
  }

  // error line(s), an optional tip, the usage line and the pointer to help.
  CliExit usage_error(const std::string& problem, std::string_view tip_kind = "",
                      const std::string& tip = "") {
    // Builds the complete report, so callers pass only the problem. An empty tip_kind leaves the
    // tip out. Status 2 and the text in the last field mark an error, while help and version use
    // status 0 and the middle field.
    std::string text = "error: " + problem;
    if (!tip_kind.empty()) text += "\n\n  tip: a similar " + std::string(tip_kind) + " exists: '" + tip + "'";
    text += "\n\n" + usage_line(program_) + "\n\nFor more information, try '--help'.\n";
    return CliExit{2, "", std::move(text)};
  }

  std::span<const std::string_view> args_;
  std::string program_;
  std::size_t next_ = 1;
  Arguments parsed_;
  // Marks options that take a value once one has been found, which is how a second use is noticed.
  // Flags need no bit because they end the run.
  std::bitset<kOptions.size()> seen_;
};

}  // namespace

std::string program_name(std::string_view argv0) {
  // The last path component, as a path library sees it: "." pieces vanish,
  // and ".." or nothing at all is no file name.
  std::string_view last;
  // Walks from the right and stops at the first piece that counts: "/opt/agent/." skips "." and
  // gives "agent", and "agent/" skips the empty piece. Each round cuts off the piece and its
  // slash, so the loop ends even for "/" alone.
  while (!argv0.empty()) {
    std::size_t slash = argv0.rfind('/');
    std::string_view piece = argv0.substr(slash == std::string_view::npos ? 0 : slash + 1);
    argv0 = slash == std::string_view::npos ? std::string_view() : argv0.substr(0, slash);
    if (piece.empty() || piece == ".") continue;
    last = piece;
    break;
  }
  // kCommandName stands in when no usable name is left, for example for "bin/.." or a name that is
  // not valid UTF-8, since the result is printed in the usage line.
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::string(kCommandName);
  return std::string(last);
}

// Expects the program name as the first element. The result owns its strings, so argv need not
// live on after the call.
Result<Arguments, CliExit> parse_command_line(std::span<const std::string_view> argv) {
  return Parser(argv).run();
}

}  // namespace vellumor
