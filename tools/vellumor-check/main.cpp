// vellumor-check: names the silent faults of the graph a stream of records
// describes, with when each began and ended.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "check_arguments.hpp"
#include "check_stream.hpp"
#include "db_source.hpp"
#include "health/problem_json.hpp"
#include "problem_table.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

// Usage goes to standard error here, but to standard output when asked for with --help.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "vellumor-check: %s\n", problem.c_str());
  std::fputs(kCheckUsage.data(), stderr);
  return 2;
}

// Flushes every time, so that a failed write shows up now and a reader of a pipe gets events as
// they happen.
bool write_out(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "vellumor-check: writing standard output: %s\n", std::strerror(errno));
  return false;
}

// Having no events counts as success, and nothing is written then.
bool print_events(HealthChecker& checker) {
  std::string lines;
  for (const ProblemEvent& event : checker.take_events()) {
    encode_problem_event(event, lines);
    lines += '\n';
  }
  return lines.empty() || write_out(lines);
}

// Relies on Severity growing from Info to Error: with --fail-on warning, a standing error also
// gives 1.
int exit_status(const std::vector<Problem>& standing, Severity fail_on) {
  for (const Problem& problem : standing) {
    if (problem.severity >= fail_on) return 1;
  }
  return 0;
}

// The records of FILE or standard input.
StreamOutcome check_file(const CheckArguments& args, HealthChecker& checker, StreamOptions& options) {
  int fd = STDIN_FILENO;
  if (args.file != "-") {
    fd = ::open(args.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      StreamOutcome failed;
      failed.error = std::strerror(errno);
      return failed;
    }
  }
  struct stat info {};
  // If fstat fails, the input is taken as not regular.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Live only with --events on a pipe, terminal or the like. A table is printed once at the end,
  // so without --events the input is simply read through.
  options.live = args.events && !regular;
  StreamOutcome outcome = check_stream(fd, checker, options);
  if (fd != STDIN_FILENO) ::close(fd);
  return outcome;
}

// Exit status 2 covers each failure and comes before any verdict; 0 or 1 is given only once the
// output is written.
int run(const CheckArguments& args) {
  HealthChecker checker(args.health);
  bool output_failed = false;
  StreamOptions options;
  if (args.at && !args.at->end) options.until = args.at->ms;
  // Stores the failure and returns its opposite: a failed print sets output_failed to true and
  // returns false, which stops the reading.
  if (args.events) options.after_batch = [&] { return !(output_failed = !print_events(checker)); };
  const StreamOutcome outcome = args.db_url.empty()
                                    ? check_file(args, checker, options)
                                    : check_db_source(args.db_url, args.source, checker, options);
  // Checked first because write_out has already reported it, and the stopped read leaves no error
  // in the outcome.
  if (output_failed) return 2;
  if (!outcome.error.empty()) {
    const std::string input = !args.db_url.empty() ? "--db" : args.file == "-" ? "standard input" : args.file;
    std::fprintf(stderr, "vellumor-check: %s: %s\n", escape_for_display(input).c_str(),
                 escape_for_display(outcome.error).c_str());
    return 2;
  }
  if (!outcome.warning.empty()) {
    std::fprintf(stderr, "vellumor-check: %s; checked up to the record before it\n",
                 escape_for_display(outcome.warning).c_str());
  }
  // Tests first_ts rather than the count of records: in a database source, a kept graph without
  // entries sets a moment but counts no record.
  if (!outcome.first_ts) {
    std::fputs(args.db_url.empty() ? "vellumor-check: the stream holds no record\n"
                                   : "vellumor-check: the source holds no record\n",
               stderr);
    return 2;
  }
  std::uint64_t at = outcome.last_ts;
  if (args.at && !args.at->end) {
    // Before the first moment there is no graph to judge, so this is an error rather than an empty
    // table.
    if (args.at->ms < *outcome.first_ts) {
      std::fprintf(stderr, "vellumor-check: the stream begins later, at %llu\n",
                   static_cast<unsigned long long>(*outcome.first_ts));
      return 2;
    }
    at = args.at->ms;
  }
  // Faults may come to hold long enough between the last record and `at`. With the last record at
  // 10000 and --at 20000, the checker gets those ten seconds before the standing problems are
  // taken.
  checker.advance_to(at);
  const std::vector<Problem> standing = checker.standing();
  // With --events this prints what the last advance brought about, which no after_batch call has
  // seen.
  if (args.events ? !print_events(checker) : !write_out(problem_table(standing, at))) return 2;
  return exit_status(standing, args.fail_on);
}

}  // namespace
}  // namespace vellumor

// The try covers the whole body, argument parsing included, so an exception also ends with status
// 2 and never with 1, which would mean problems were found.
int main(int argc, char** argv) try {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = vellumor::parse_check_arguments(args);
  if (!parsed.problem.empty()) return vellumor::usage_error(parsed.problem);
  if (parsed.arguments.help) {
    std::fputs(vellumor::kCheckUsage.data(), stdout);
    return 0;
  }
  return vellumor::run(parsed.arguments);
} catch (const std::exception& error) {
  // Out of memory, in practice: said plainly, not by std::terminate.
  std::fprintf(stderr, "vellumor-check: %s\n", error.what());
  return 2;
}
