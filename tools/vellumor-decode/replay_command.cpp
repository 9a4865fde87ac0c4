/*
 * Answers --at, --from and --to by reading the whole stream into a Recording first and printing
 * from it afterwards. Arguments go through parse() into ReplayArguments, load() fills and finishes
 * the Recording, and then either print_graph_at() writes one document or print_records_between()
 * writes lines cycle by cycle. Results go to standard output and every complaint to standard
 * error, so the output can be piped on.
 */
#include "replay_command.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "encode/json.hpp"
#include "replay/graph_document.hpp"
#include "replay/moment.hpp"
#include "replay/recording.hpp"
#include "util/options.hpp"
#include "util/utf8.hpp"

namespace vellumor {

// The view covers a string literal, so data() ends in a NUL and can be handed to fputs().
const std::string_view kReplayUsage =
    "       vellumor-decode --at WHEN [FILE]\n"
    "       vellumor-decode [--from WHEN] [--to WHEN] [FILE]\n"
    "--at prints the graph as it stood at WHEN (the last cycle at or before it) as one JSON document;\n"
    "--from/--to print the records from one moment to another (both included) as JSON lines. These\n"
    "read JSON lines (vellumor-bin -f json) as well as binary records. WHEN is milliseconds since the\n"
    "epoch, an ISO 8601 UTC time such as 2026-12-15T10:32:00Z, or end (after the last record).\n";

namespace {

// An unset moment means the option was not given, which parse() uses to find repeats. `file`
// points into the caller's arguments, so their text must outlive this struct.
struct ReplayArguments {
  std::optional<Moment> at;
  std::optional<Moment> from;
  std::optional<Moment> to;
  std::string_view file = "-";
};

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "vellumor-decode: %s\n", problem.c_str());
  std::fputs("Usage: vellumor-decode [FILE]\n", stderr);
  std::fputs(kReplayUsage.data(), stderr);
  return 2;
}

// Parses the arguments into `out`; an empty text when they are fine, else the problem.
std::string parse(const std::vector<std::string_view>& args, ReplayArguments& out) {
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Points at the field of `out` that the option fills; still null after the loop below, the
    // argument is a FILE or an unknown option.
    std::optional<Moment>* slot = nullptr;
    std::string_view name;
    for (auto [option, target] :
         {std::pair{std::string_view("--at"), &out.at}, std::pair{std::string_view("--from"), &out.from},
          std::pair{std::string_view("--to"), &out.to}}) {
      if (is_option(arg, option)) {
        slot = target;
        name = option;
      }
    }
    if (slot == nullptr) {
      // A lone "-" has size 1 and passes on as a FILE, meaning standard input.
      if (arg.size() > 1 && arg[0] == '-') return "unknown option " + std::string(arg);
      if (have_file) return "more than one FILE";
      out.file = arg;
      have_file = true;
      continue;
    }
    if (slot->has_value()) return std::string(name) + " given twice";
    const auto value = option_value(args, i, name);
    if (!value) return std::string(name) + " needs a moment";
    *slot = parse_moment(*value);
    // An unparsable moment leaves the slot empty, so the text typed is quoted back to the user.
    if (!*slot) {
      return std::string(name) + ": '" + std::string(*value) +
             "' is neither milliseconds since the epoch, an ISO 8601 UTC time (2026-12-15T10:32:00Z) nor end";
    }
  }
  // Checked after the loop because the options may come in any order.
  if (out.at && (out.from || out.to)) return "--at cannot go with --from or --to";
  return {};
}

// The message may quote bytes of the stream: a terminal must not act on them.
void report(const char* what, const ReplayProblem& problem) {
  std::fprintf(stderr, "vellumor-decode: record %llu at byte offset %llu: %s%s\n",
               static_cast<unsigned long long>(problem.record),
               static_cast<unsigned long long>(problem.offset), escape_for_display(problem.message).c_str(),
               what);
}

// Reads the whole stream; false (reported) when it cannot be opened or read.
bool load(std::string_view file, Recording& recording) {
  std::FILE* in = stdin;
  if (file != "-") {
    in = std::fopen(std::string(file).c_str(), "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "vellumor-decode: %s: %s\n", std::string(file).c_str(), std::strerror(errno));
      return false;
    }
  }
  // The size is merely a hint to allocate once. Standard input redirected from a regular file gets
  // it too, while a pipe has no size to offer.
  struct stat info {};
  if (::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode))
    recording.reserve(static_cast<std::size_t>(info.st_size));
  // Chunks of 1 MiB are cut without regard to record boundaries, so a record may span two append()
  // calls.
  std::string chunk(1 << 20, '\0');
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
    recording.append(std::string_view(chunk.data(), got));
  // fread() returns 0 at the end and on an error alike; ferror() tells them apart and must be
  // asked before the stream is closed.
  const bool failed = std::ferror(in) != 0;
  if (failed)
    std::fprintf(stderr, "vellumor-decode: reading %s: %s\n", std::string(file).c_str(),
                 std::strerror(errno));
  if (in != stdin) std::fclose(in);
  // Comes after the last append(), since it marks the end of the input, and runs after a read
  // error as well.
  recording.finish();
  return !failed;
}

// Flushing here brings out a full disk or closed pipe now, while it can still change the exit
// status.
bool print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "vellumor-decode: writing standard output: %s\n", std::strerror(errno));
  return false;
}

// "end" lies after every record.
std::uint64_t moment_ms(const std::optional<Moment>& moment, std::uint64_t otherwise) {
  // The caller picks the open bound: 0 for a missing --from, UINT64_MAX for a missing --to.
  if (!moment) return otherwise;
  return moment->end ? UINT64_MAX : moment->ms;
}

int print_graph_at(const Recording& recording, const Moment& at) {
  const auto& cycles = recording.cycles();
  // With cycles at 100 and 200, a moment of 150 picks index 0, "end" picks index 1, and 50 picks
  // none. The empty check keeps size() - 1 from wrapping around.
  const std::optional<std::size_t> cycle =
      at.end ? (cycles.empty() ? std::nullopt : std::optional(cycles.size() - 1))
             : recording.last_cycle_at_or_before(at.ms);
  // No cycle was found either because there are none or because the moment lies before the first;
  // the user is told which.
  if (!cycle) {
    if (cycles.empty()) {
      std::fputs("vellumor-decode: the stream holds no record\n", stderr);
    } else {
      std::fprintf(stderr, "vellumor-decode: the stream begins later, at %llu\n",
                   static_cast<unsigned long long>(cycles.front().ts));
    }
    return 1;
  }
  std::string document;
  encode_graph_document(cycles[*cycle].ts, recording.state_at(*cycle), document);
  document += '\n';
  return print(document) ? 0 : 1;
}

// An empty range, such as a --from later than --to, prints nothing and still returns 0.
int print_records_between(const Recording& recording, const ReplayArguments& args) {
  const std::uint64_t from = moment_ms(args.from, 0);
  const std::uint64_t to = moment_ms(args.to, UINT64_MAX);
  bool written = true;
  std::string lines;
  const auto& cycles = recording.cycles();
  // "end" lies after the last record, so starting there prints nothing. The flag is needed because
  // a record stamped UINT64_MAX would otherwise pass the comparison below.
  const bool from_end = args.from && args.from->end;
  for (std::size_t i = 0; i < cycles.size() && written && !from_end; ++i) {
    if (cycles[i].ts < from || cycles[i].ts > to) continue;
    lines.clear();
    // The range i to i + 1 covers the one cycle i. Its lines are gathered and written together,
    // and a failed write ends the outer loop.
    recording.for_each_record(i, i + 1, [&lines](EventRecord&& record) {
      encode_json(record, lines);
      lines += '\n';
    });
    written = print(lines);
  }
  return written ? 0 : 1;
}

}  // namespace

// Compares prefixes so that --at=WHEN is caught as well as --at WHEN. A longer word such as
// --attic matches too and is left for parse() to judge.
bool asks_for_replay(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args) {
    if (arg.starts_with("--at") || arg.starts_with("--from") || arg.starts_with("--to")) return true;
  }
  return false;
}

int run_replay_command(const std::vector<std::string_view>& args) {
  ReplayArguments parsed;
  if (std::string problem = parse(args, parsed); !problem.empty()) return usage_error(problem);
  Recording recording;
  if (!load(parsed.file, recording)) return 1;
  // A graph is not printed from a stream with a bad record, but the records before it are. The
  // report follows them, and the status is 1 even when printing went well.
  if (recording.error()) {
    // The records before a bad one are still printed for --from/--to, as the plain decoder does.
    const int status = parsed.at ? 1 : print_records_between(recording, parsed);
    report("", *recording.error());
    return status == 0 ? 1 : status;
  }
  // A warning, unlike an error, does not change the exit status: the graph or records are printed
  // as usual.
  if (recording.warning())
    report(" (the stream was cut: read up to the record before it)", *recording.warning());
  return parsed.at ? print_graph_at(recording, *parsed.at) : print_records_between(recording, parsed);
}

}  // namespace vellumor
