// vellumor-view: a local web page that draws the graph of a stream of records,
// live from standard input or from a recording, at any of its cycles.

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access_guard.hpp"
#include "assets.hpp"
#include "db_sources.hpp"
#include "graph_view.hpp"
#include "health/health_options.hpp"
#include "health/live_clock.hpp"
#include "json_text.hpp"
#include "problems_view.hpp"
#include "recording_history.hpp"
#include "replay/moment.hpp"
#include "util/options.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

constexpr std::string_view kUsage =
    "Usage: vellumor-view [--listen ADDR:PORT] [--allow-host NAME[:PORT]]... [--token | --token-file FILE]\n"
    "                     [--grace SECONDS] [--ignore GLOB]... [RECORDING | --db URL]\n"
    "Serves a page that draws the ROS 2 graph of a stream of records (JSON lines or binary), live from\n"
    "standard input (vellumor-bin | vellumor-view) or from the file RECORDING, and prints its address.\n"
    "With --db URL (a libpq connection string; the password from PGPASSWORD or PGPASSFILE) it shows the\n"
    "sources vellumor-store keeps in that PostgreSQL database, each with its whole stored history.\n"
    "Listens on 127.0.0.1:7387 unless --listen says otherwise (port 0 picks a free one).\n"
    "Answers only requests for the listen address (and localhost on loopback) and for the names given\n"
    "with --allow-host. Off loopback, or with --token, it needs a random token, given in the address it\n"
    "prints; --token-file FILE sets the token (one line of letters, digits and - . _ ~).\n"
    "The page lists the graph's problems at the moment shown, as vellumor-check finds them: --grace SECONDS\n"
    "(default 5) and --ignore GLOB (names of nodes, topics, services or actions; repeatable) as there.\n";

struct ViewArguments {
  std::string host = "127.0.0.1";
  int port = 7387;
  std::string recording;          // empty: standard input
  std::optional<std::string> db;  // a connection string: the view on the database
  AccessOptions access;
  HealthSettings health;
};

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "vellumor-view: %s\n%s", problem.c_str(), kUsage.data());
  return 2;
}

std::optional<int> port_of(std::string_view text) {
  int port = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

// An empty text when the arguments are fine, else the problem.
std::string parse(const std::vector<std::string_view>& args, ViewArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (is_option(arg, "--listen")) {
      const auto value = option_value(args, i, "--listen");
      if (!value) return "--listen needs ADDR:PORT";
      const std::size_t colon = value->rfind(':');
      const auto port = colon == std::string_view::npos ? std::nullopt : port_of(value->substr(colon + 1));
      if (!port || colon == 0) return "--listen: '" + std::string(*value) + "' is not ADDR:PORT";
      out.host = std::string(value->substr(0, colon));
      if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
      }
      out.port = *port;
    } else if (is_option(arg, "--db")) {
      const auto value = option_value(args, i, "--db");
      if (!value) return "--db needs a connection string";
      out.db = std::string(*value);
    } else if (const std::string_view option = arg.substr(0, arg.find('=')); is_health_option(option)) {
      const auto value = option_value(args, i, option);
      if (!value) return std::string(option) + " needs a value";
      if (std::string problem = take_health_option(option, *value, out.health); !problem.empty())
        return problem;
    } else if (auto problem = parse_access_option(args, i, out.access)) {
      if (!problem->empty()) return *problem;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + std::string(arg);
    } else if (!out.recording.empty()) {
      return "more than one RECORDING";
    } else {
      out.recording = std::string(arg);
    }
  }
  if (out.db && !out.recording.empty()) return "either a RECORDING or --db, not both";
  return {};
}

// Reads the stream into the view until its end; a read error ends it too. The
// checks follow: each cycle once the next begins, and on a live stream that
// is silent, the last one as it stands while time goes on.
void read_stream(int fd, GraphView& view, RecordingHistory& history, ProblemsView& problems) {
  using Clock = std::chrono::steady_clock;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    auto lock = view.lock();
    history.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::vector<char> buffer(1 << 20);
  Clock::time_point last_arrival;
  for (;;) {
    if (!regular && last_arrival != Clock::time_point{} && !wait_for_live_input(fd)) {
      const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_arrival);
      auto lock = view.lock();
      if (history.cycle_count() == 0) continue;
      (void)problems.catch_up(true);  // a recording in memory cannot fail to be read
      problems.advance_to(live_moment(history.cycle(history.cycle_count() - 1).ts,
                                      static_cast<std::uint64_t>(silent.count())));
      continue;
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) std::fprintf(stderr, "vellumor-view: reading the stream: %s\n", std::strerror(errno));
      break;
    }
    last_arrival = Clock::now();
    auto lock = view.lock();
    history.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    (void)problems.catch_up(false);
  }
  auto lock = view.lock();
  history.finish();
  (void)problems.catch_up(true);
}

std::uint64_t number_param(const httplib::Request& request, const char* name, std::uint64_t otherwise) {
  if (!request.has_param(name)) return otherwise;
  const std::string text = request.get_param_value(name);
  std::uint64_t value = otherwise;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void serve_assets(httplib::Server& server) {
  for (const Asset& asset : assets()) {
    const std::string path = asset.name == "index.html" ? "/" : "/" + std::string(asset.name);
    // The browser keeps each file and asks whether it is still this version:
    // a page opened again then reuses the file, and the script compiled from
    // it (viz.js is 1.2 MB), instead of fetching and compiling it anew.
    server.Get(path, [&asset](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Cache-Control", "no-cache");
      response.set_header("ETag", std::string(asset.etag));
      if (request.get_header_value("If-None-Match") == asset.etag) {
        response.status = 304;
        return;
      }
      response.set_content(asset.content.data(), asset.content.size(), asset.type.data());
    });
  }
}

void send(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(answer.body, "application/json");
}

// Which view a request is for: the one stream, or the source it names.
class Views {
 public:
  Views(GraphView& recording, ProblemsView& problems) : recording_(&recording), problems_(&problems) {}
  explicit Views(DbSources& db) : db_(&db) {}

  [[nodiscard]] bool db() const { return db_ != nullptr; }
  DbSources& sources() { return *db_; }

  // Runs `answer(view)` for the request's view and sends what it returns.
  template <class Make>
  void answer(const httplib::Request& request, httplib::Response& response, Make make) {
    if (db_ == nullptr) return send(response, make(*recording_));
    if (!request.has_param("source")) {
      return send(response, Answer{400, error_json("which source? /api/sources lists them")});
    }
    auto view = db_->view_of(request.get_param_value("source"));
    if (!view) return send(response, view.error());
    send(response, make((*view)->view));
  }
  // The same for the problems of the request's view.
  template <class Make>
  void problems(const httplib::Request& request, httplib::Response& response, Make make) {
    if (db_ == nullptr) return send(response, make(*problems_));
    if (!request.has_param("source")) {
      return send(response, Answer{400, error_json("which source? /api/sources lists them")});
    }
    auto view = db_->view_of(request.get_param_value("source"));
    if (!view) return send(response, view.error());
    send(response, make((*view)->problems));
  }

 private:
  GraphView* recording_ = nullptr;
  ProblemsView* problems_ = nullptr;
  DbSources* db_ = nullptr;
};

void serve_api(httplib::Server& server, Views& views) {
  server.Get("/api/status", [&views](const httplib::Request& request, httplib::Response& response) {
    // The page asks this first: without a source it learns to offer the list.
    if (views.db() && !request.has_param("source"))
      return send(response, Answer{200, "{\"db\":true,\"source\":null}"});
    views.answer(request, response, [](GraphView& view) { return view.status_json(); });
  });
  server.Get("/api/sources", [&views](const httplib::Request&, httplib::Response& response) {
    if (!views.db()) return send(response, Answer{404, error_json("not a view on a database (--db)")});
    send(response, views.sources().sources_json());
  });
  server.Get("/api/graph", [&views](const httplib::Request& request, httplib::Response& response) {
    const std::uint64_t cycle = number_param(request, "cycle", UINT64_MAX);
    const std::uint64_t since = number_param(request, "since", UINT64_MAX);
    const std::uint64_t generation = number_param(request, "generation", GraphView::kAnyGeneration);
    // lean=1: the topics without their endpoints, which the page asks for one topic at a time.
    const TopicEndpoints endpoints =
        number_param(request, "lean", 0) == 1 ? TopicEndpoints::kLeftOut : TopicEndpoints::kListed;
    views.answer(request, response,
                 [&](GraphView& view) { return view.graph_json(cycle, since, generation, endpoints); });
  });
  server.Get("/api/topic", [&views](const httplib::Request& request, httplib::Response& response) {
    const std::uint64_t cycle = number_param(request, "cycle", UINT64_MAX);
    const std::string name = request.has_param("name") ? request.get_param_value("name") : "";
    views.answer(request, response, [&](GraphView& view) { return view.topic_json(cycle, name); });
  });
  server.Get("/api/problems", [&views](const httplib::Request& request, httplib::Response& response) {
    const std::uint64_t cycle = number_param(request, "cycle", UINT64_MAX);
    views.problems(request, response, [&](ProblemsView& problems) { return problems.problems_json(cycle); });
  });
  server.Get("/api/cycle", [&views](const httplib::Request& request, httplib::Response& response) {
    const auto moment = parse_moment(request.has_param("at") ? request.get_param_value("at") : "");
    if (!moment) {
      return send(response,
                  Answer{400, "{\"error\":\"not a moment: milliseconds, 2026-12-15T10:32:00Z or end\"}"});
    }
    views.answer(request, response,
                 [&](GraphView& view) { return view.cycle_at_json(moment->end ? UINT64_MAX : moment->ms); });
  });
}

// Listens, prints the address, calls `started()` and serves until the end.
int serve(const ViewArguments& args, ViewAccess& access, Views& views, const std::function<void()>& started) {
  httplib::Server server;
  // The head and the body of an answer go out in two writes: with Nagle's
  // algorithm the body of a small answer waited for the page's delayed ACK (40 ms).
  server.set_tcp_nodelay(true);
  // Debian's cpp-httplib compresses for a browser that accepts brotli, at its
  // slowest setting: seconds for a large graph. Across loopback that only
  // costs, so the page gets the bytes as they are. (The request is the
  // server's own object; only the handler's view of it is const.)
  server.set_pre_routing_handler([&access](const httplib::Request& request, httplib::Response& response) {
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return access.guard(request, response);
  });
  serve_assets(server);
  serve_api(server, views);
  const int port = args.port == 0 ? server.bind_to_any_port(args.host)
                                  : (server.bind_to_port(args.host, args.port) ? args.port : -1);
  if (port < 0) {
    std::fprintf(stderr,
                 "vellumor-view: cannot listen on %s:%d (in use? --listen ADDR:PORT chooses another)\n",
                 args.host.c_str(), args.port);
    return 1;
  }
  access.serve_port(port);
  std::printf("vellumor-view: open %s\n", access.address_to_open().c_str());
  std::fflush(stdout);
  started();
  server.listen_after_bind();
  return 0;
}

int run_on_database(const ViewArguments& args, ViewAccess& access) {
  DbSources sources(*args.db, args.health);
  // A wrong address or password is for a person to fix now; later outages are waited out.
  if (auto ready = sources.check(); !ready) {
    std::fprintf(stderr, "vellumor-view: %s\n", escape_for_display(ready.error()).c_str());
    return 1;
  }
  Views views(sources);
  return serve(args, access, views, [] {});
}

int run(const ViewArguments& args) {
  auto access = ViewAccess::prepare(args.access, args.host);
  if (!access) {
    std::fprintf(stderr, "vellumor-view: %s\n", access.error().c_str());
    return 1;
  }
  if (args.db) return run_on_database(args, *access);
  int fd = STDIN_FILENO;
  if (!args.recording.empty()) {
    fd = ::open(args.recording.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "vellumor-view: %s: %s\n", args.recording.c_str(), std::strerror(errno));
      return 1;
    }
  }
  RecordingHistory history(args.recording.empty());
  GraphView view(history);
  ProblemsView problems(view, history, args.health, false);
  Views views(view, problems);
  return serve(args, *access, views, [&] {
    std::thread reader(read_stream, fd, std::ref(view), std::ref(history), std::ref(problems));
    reader.detach();  // blocks in read() on a live pipe; ends with the process
  });
}

}  // namespace
}  // namespace vellumor

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(vellumor::kUsage.data(), stdout);
    return 0;
  }
  vellumor::ViewArguments parsed;
  if (std::string problem = vellumor::parse(args, parsed); !problem.empty())
    return vellumor::usage_error(problem);
  return vellumor::run(parsed);
}
