/*
 * Parses the command line in one pass, then checks the rules that span several options.
 * parse_check_arguments handles help, --events and FILE itself and passes each option with a value
 * to take, which stores it. The first problem met ends the parse and comes back as text beside the
 * arguments read so far, so a caller must look at `problem` before using them.
 */
#include "check_arguments.hpp"

#include "health/health_options.hpp"
#include "util/options.hpp"

namespace vellumor {

// Must stay a string literal: main hands data() to fputs, which needs the terminating null that a
// string_view does not promise.
const std::string_view kCheckUsage =
    "Usage: vellumor-check [OPTIONS] [FILE]\n"
    "       vellumor-check [OPTIONS] --db URL --source NAME\n"
    "Checks the graph a stream of records describes (JSON lines or binary records, from FILE or standard\n"
    "input) for silent faults: QoS pairs DDS never matches, endpoints of different types on one name, near\n"
    "misses of names, nodes that left, services nobody or several serve, endpoints with no counterpart.\n"
    "Prints the problems standing at the end as a table; exits 1 if one of --fail-on's severity or worse\n"
    "stands, 0 if none, 2 on a usage error, an unreadable input or a garbled record.\n"
    "\n"
    "  --events          print each problem's beginning and end as JSON lines, as they happen\n"
    "  --at WHEN         the problems standing at WHEN: milliseconds since the epoch, an ISO 8601 UTC\n"
    "                    time such as 2026-12-15T10:32:00Z, or end (the default)\n"
    "  --fail-on LEVEL   warning or error (default): the severity that makes the exit status 1\n"
    "  --grace SECONDS   how long a fault must hold before it is a problem (default 5)\n"
    "  --ignore GLOB     leave out problems about matching nodes, topics, services or actions (repeatable)\n"
    "  --db URL          read a source vellumor-store keeps in PostgreSQL (with --source NAME)\n"
    "  --source NAME     the source to read from --db\n"
    "  -h, --help        print this help\n";

namespace {

// Applies one option with its value; the problem with it, if any.
std::string take(std::string_view option, std::string_view value, CheckArguments& out,
                 std::vector<std::string_view>& seen) {
  // Only --ignore may come again; a second --at, say, is refused even with the same value.
  const bool repeatable = option == "--ignore";
  for (std::string_view earlier : seen) {
    if (earlier == option && !repeatable) return std::string(option) + " given twice";
  }
  seen.push_back(option);
  if (option == "--at") {
    out.at = parse_moment(value);
    if (!out.at) {
      return "--at: '" + std::string(value) +
             "' is neither milliseconds since the epoch, an ISO 8601 UTC time (2026-12-15T10:32:00Z) nor end";
    }
  } else if (option == "--fail-on") {
    const auto severity = parse_severity(value);
    // Info parses as a severity but is refused, as only warning and error are offered as levels.
    if (!severity || *severity == Severity::Info)
      return "--fail-on takes warning or error, not '" + std::string(value) + "'";
    out.fail_on = *severity;
  } else if (is_health_option(option)) {
    return take_health_option(option, value, out.health);
  } else if (option == "--db") {
    out.db_url = value;
  } else {
    // Reached only for --source, because the caller has already refused unknown names. A new
    // option let through there needs its own branch here, or its value would land in `source`.
    out.source = value;
  }
  return {};
}

}  // namespace

ParsedCheckArguments parse_check_arguments(const std::vector<std::string_view>& args) {
  ParsedCheckArguments parsed;
  CheckArguments& out = parsed.arguments;
  std::vector<std::string_view> seen;
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      // Returns at once, so nothing after the help option is checked, but a problem before it is
      // still reported.
      out.help = true;
      return parsed;
    }
    if (arg == "--events") {
      out.events = true;
      continue;
    }
    // A lone "-" is shorter than two characters and so counts as FILE, meaning standard input;
    // "-x" goes on to the options.
    if (arg.size() < 2 || arg[0] != '-') {
      if (have_file) return {out, "more than one FILE"};
      out.file = arg;
      have_file = true;
      continue;
    }
    // "--at=end" gives "--at". Without '=' find returns npos, and substr then takes the whole
    // argument.
    const std::string_view option = arg.substr(0, arg.find('='));
    if (option != "--at" && option != "--fail-on" && !is_health_option(option) && option != "--db" &&
        option != "--source") {
      return {out, "unknown option " + std::string(arg)};
    }
    const auto value = option_value(args, i, option);
    if (!value) return {out, std::string(option) + " needs a value"};
    if (std::string problem = take(option, *value, out, seen); !problem.empty()) return {out, problem};
  }
  // Each counts as given when its text is not empty, so the two must be both empty or both filled.
  if (out.db_url.empty() != out.source.empty()) return {out, "--db and --source go together"};
  // Tests have_file, not `file`, which holds "-" by default and could not tell whether a FILE was
  // named.
  if (!out.db_url.empty() && have_file) return {out, "a FILE cannot go with --db"};
  return parsed;
}

}  // namespace vellumor
