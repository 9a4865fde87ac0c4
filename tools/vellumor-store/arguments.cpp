/*
 * Turns the command line into StoreArguments in one pass, then checks what no single argument can
 * show: required options and combinations. The first problem found ends the parse and is returned
 * as text, leaving `out` partly filled, so the caller must not use it then. A repeated --db,
 * --source or --retain replaces the earlier value, whereas a second FILE is refused.
 */
#include "arguments.hpp"

#include <charconv>

#include "health/health_options.hpp"
#include "util/options.hpp"

namespace vellumor {

// Backed by a string literal, so data() is NUL-terminated, as main() needs when it prints it with
// fputs() and %s.
const std::string_view kStoreUsage =
    "Usage: vellumor-store --db URL --source NAME [--follow] [--retain DAYS] [--grace SECONDS]\n"
    "                      [--ignore GLOB]... [FILE]\n"
    "Stores every record of an agent's stream (JSON lines or binary) from FILE, or standard input when\n"
    "FILE is absent or -, in the PostgreSQL database URL (a libpq connection string or URL), under the\n"
    "source NAME. Each record is stored once: storing a stream again, or again after being killed,\n"
    "adds only what is missing. The password comes from libpq's usual places (PGPASSWORD, PGPASSFILE,\n"
    "~/.pgpass). When the database goes away the store waits for it, and reads no further meanwhile.\n"
    "  --follow       keep reading FILE as it grows, and its new file after a rotation (as tail -F)\n"
    "  --retain DAYS  drop the months of records that lie wholly more than DAYS days back (hourly)\n"
    "  --grace SECONDS, --ignore GLOB  the graph's health checks, as vellumor-check's: each problem the\n"
    "                 records show is kept with its beginning and end in vellumor.problems\n"
    "Status: 0 done, 1 a garbled record (stored up to it), an unreadable FILE or a database that\n"
    "refused, 2 a usage error.\n";

std::string parse_store_arguments(const std::vector<std::string_view>& args, StoreArguments& out) {
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (is_option(arg, "--db") || is_option(arg, "--source") || is_option(arg, "--retain") ||
        is_option(arg, "--grace") || is_option(arg, "--ignore")) {
      // "--retain=30" gives "--retain"; without a '=' find() returns npos and substr() keeps the
      // whole argument.
      const std::string_view name = arg.substr(0, arg.find('='));
      const auto value = option_value(args, i, name);
      if (!value) return std::string(name) + " needs a value";
      if (name == "--db") {
        out.db = std::string(*value);
      } else if (is_health_option(name)) {
        if (std::string problem = take_health_option(name, *value, out.health); !problem.empty())
          return problem;
      } else if (name == "--source") {
        if (value->empty()) return "--source needs a name";
        out.source = std::string(*value);
      } else {
        // What remains at this point is --retain, the other names having been taken by the
        // branches above.
        unsigned days = 0;
        auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), days);
        // from_chars() stops at the first character that is no digit, so "30d" parses as 30 and is
        // caught by the end check. Signs, empty text and numbers too large for unsigned are
        // refused as well.
        if (error != std::errc{} || end != value->data() + value->size() || days == 0)
          return "--retain: '" + std::string(*value) + "' is not a number of days (1 or more)";
        out.retain_days = days;
      }
    } else if (arg == "--follow") {
      // Takes no value: "--follow=x" does not match and ends as an unknown option.
      out.follow = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + std::string(arg);
    } else if (have_file) {
      return "more than one FILE";
    } else {
      out.file = std::string(arg);
      have_file = true;
    }
  }
  // Tests for empty rather than missing, so "--db=" is refused in the same way as no --db.
  if (out.db.empty()) return "--db URL is required";
  if (out.source.empty()) return "--source NAME is required";
  // Also catches a missing FILE, because "-" is the default.
  if (out.follow && out.file == "-") return "--follow needs a FILE";
  return {};
}

}  // namespace vellumor
