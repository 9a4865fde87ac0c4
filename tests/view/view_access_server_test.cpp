// vellumor-view itself over 127.0.0.1: requests as a browser, a rebinding page
// or a script would send them, written byte for byte on a socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor {
namespace {

using testing_support::built;
using testing_support::ChildProcess;
using testing_support::exited;
using testing_support::Launch;
using testing_support::run_to_end;
using testing_support::TempDir;

// A status of 0 means that no complete answer came: the connection failed or the text had no end
// of head.
struct Answer {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  // An absent header and an empty one both give "", so comparing with "" is how the tests check
  // that a header was not sent.
  [[nodiscard]] std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// In "HTTP/1.1 200" the code starts at offset 9 and ends at 12, hence the shortest text accepted.
// Text without the blank line gives the default Answer.
Answer parse_answer(const std::string& text) {
  Answer answer;
  const std::size_t head_end = text.find("\r\n\r\n");
  if (text.size() < 12 || head_end == std::string::npos) return answer;
  answer.status = std::stoi(text.substr(9, 3));
  answer.body = text.substr(head_end + 4);
  // Skips the status line. With no header fields this is already past head_end, and the loop does
  // not run.
  std::size_t line = text.find("\r\n") + 2;
  while (line < head_end) {
    const std::size_t end = text.find("\r\n", line);
    const std::string field = text.substr(line, end - line);
    const std::size_t colon = field.find(':');
    std::string name = field.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers.emplace(name, field.substr(field.find_first_not_of(' ', colon + 1)));
    // The last field ends exactly at head_end, so this step lands 2 past it and ends the loop.
    line = end + 2;
  }
  return answer;
}

// Sends `head` (the request line and header fields, without the blank line
// that ends them) to 127.0.0.1:port and reads the whole answer.
Answer ask(int port, const std::string& head) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection shows up as status 0 in the caller's comparison rather than as a failure
  // here.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  // Connection: close has the server hang up after its answer, which is what ends the reading loop
  // below. `head` must end with \r\n, or this field would run into the one before it.
  const std::string request = head + "Connection: close\r\n\r\n";
  // Without MSG_NOSIGNAL, a server that had already closed the connection would end the whole test
  // program with SIGPIPE.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string text;
  char buffer[4096];
  // Stops at 0, the server's close, and at -1, an error; either way what arrived so far is parsed.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return parse_answer(text);
}

// `more` holds whole header lines, each with its own \r\n, because they are placed straight after
// the Host line.
std::string get(const std::string& path, const std::string& host, const std::string& more = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more;
}

// A view of the demo recording on 127.0.0.1 and a free port, with `options`.
struct View {
  // Starts the program and waits for its first line, which carries the address. When the line is
  // missing or has another form, port stays 0 and `printed` keeps the text for the failure
  // message, so a test checks the port or the address before it asks anything.
  explicit View(std::vector<std::string> options) : process(launch(std::move(options))) {
    const auto line = process.read_line();
    std::smatch match;
    if (line && std::regex_search(*line, match, std::regex(R"(open (http://127\.0\.0\.1:(\d+)/\S*))"))) {
      address = match[1];
      port = std::stoi(match[2]);
    }
    printed = line.value_or("");
  }
  static Launch launch(std::vector<std::string> options) {
    Launch launch;
    // Port 0 lets the system pick a free port, so the real one is known only from the printed
    // line.
    launch.argv = {built("tools/vellumor-view/vellumor-view"), "--listen", "127.0.0.1:0"};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.argv.emplace_back(VELLUMOR_DEMO_RECORDING);
    return launch;
  }
  [[nodiscard]] std::string at() const { return "127.0.0.1:" + std::to_string(port); }

  ChildProcess process;
  std::string printed;
  std::string address;
  int port = 0;
};

TEST(ViewAccessServer, OnLoopbackOnlyItsOwnNamesAreAnswered) {
  View view({"--allow-host", "view.example.org"});
  ASSERT_GT(view.port, 0) << view.printed;
  EXPECT_EQ(view.address, "http://" + view.at() + "/");  // no token on loopback
  const std::string port = std::to_string(view.port);
  struct Case {
    std::string head;
    int status;
  };
  // /nothing with a foreign Host gives 403, not 404, so the name is judged before the path. A
  // request without Host is refused in HTTP/1.0 too, where the header is optional, and so is one
  // with a second, foreign Host.
  const std::vector<Case> cases = {
      {get("/api/status", view.at()), 200},
      {get("/api/status", "localhost:" + port), 200},
      {get("/api/status", "LOCALHOST:" + port), 200},
      {get("/api/status", "[::1]:" + port), 200},
      {get("/api/status", "view.example.org"), 200},
      {get("/", view.at()), 200},
      // What a page on another site reads through DNS rebinding:
      {get("/api/status", "attacker.example:" + port), 403},
      {get("/api/graph", "attacker.example:" + port), 403},
      {get("/", "attacker.example:" + port), 403},
      {get("/api/status", "127.0.0.1"), 403},
      {get("/api/status", "127.0.0.1:1"), 403},
      {get("/api/status", std::string(4000, 'a') + ":" + port), 403},
      {"GET /api/status HTTP/1.1\r\n", 403},
      {"GET /api/status HTTP/1.0\r\n", 403},
      {get("/api/status", view.at(), "Host: attacker.example:" + port + "\r\n"), 403},
      {get("/nothing", "attacker.example:" + port), 403},
      {"OPTIONS /api/status HTTP/1.1\r\nHost: attacker.example:" + port +
           "\r\nOrigin: http://attacker.example:" + port + "\r\nAccess-Control-Request-Method: GET\r\n",
       403},
  };
  for (const Case& c : cases) {
    // Every request also carries a foreign Origin. No answer may grant it access, not even the 200
    // ones, which would let the other site's page read them.
    const Answer answer = ask(view.port, c.head + "Origin: http://attacker.example\r\n");
    const std::string what = c.head.substr(0, 80);
    EXPECT_EQ(answer.status, c.status) << what;
    EXPECT_EQ(answer.header("access-control-allow-origin"), "") << what;
    if (c.status == 403) {
      EXPECT_EQ(answer.body, "vellumor-view answers only for the names it serves (see --allow-host)\n")
          << what;
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8") << what;
    }
  }
}

TEST(ViewAccessServer, WithATokenThePrintedAddressLeavesItInACookie) {
  View view({"--token"});
  std::smatch match;
  // With --token the program makes the token itself, and the printed address is the only place the
  // test learns it from.
  ASSERT_TRUE(std::regex_search(view.address, match, std::regex(R"(/\?token=([0-9a-f]{48})$)")))
      << view.printed;
  const std::string token = match[1];
  // Cookies are shared by all ports of a host, so the port is part of the name and two views on
  // one machine do not overwrite each other's token.
  const std::string cookie = "Cookie: vellumor-view-token-" + std::to_string(view.port) + "=";

  EXPECT_EQ(ask(view.port, get("/api/status", view.at())).status, 401);
  EXPECT_EQ(ask(view.port, get("/", view.at())).status, 401);
  EXPECT_EQ(ask(view.port, get("/?token=" + token.substr(1), view.at())).status, 401);

  // The answer is a small page that sets the cookie and moves on to "/", so the token leaves the
  // address bar. HttpOnly keeps the cookie from scripts, SameSite=Strict from requests that other
  // sites start, and no-store keeps this answer out of the browser's cache.
  const Answer opened = ask(view.port, get("/?token=" + token, view.at()));
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.header("set-cookie"), "vellumor-view-token-" + std::to_string(view.port) + "=" + token +
                                             "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(opened.body.find(R"(http-equiv="refresh" content="0; url=/")"), std::string::npos) << opened.body;
  EXPECT_EQ(opened.header("cache-control"), "no-store");

  EXPECT_EQ(ask(view.port, get("/api/status", view.at(), cookie + token + "\r\n")).status, 200);
  // substr(8) drops the "Cookie: " at the start, so that the token can follow another cookie in
  // the same header.
  EXPECT_EQ(ask(view.port, get("/", view.at(), "Cookie: a=b; " + cookie.substr(8) + token + "\r\n")).status,
            200);
  EXPECT_EQ(ask(view.port, get("/api/status?token=" + token, view.at())).status, 200);
  // Dropping the first digit and adding an x keeps the length at 48, so the bytes themselves must
  // be compared.
  EXPECT_EQ(ask(view.port, get("/api/status", view.at(), cookie + token.substr(1) + "x\r\n")).status, 401);
  // The token does not make a foreign name served.
  EXPECT_EQ(ask(view.port, get("/api/status", "attacker.example", cookie + token + "\r\n")).status, 403);
}

// The page's files are kept by the browser and asked about again: the same
// version answers 304 with no body, another (a newer program) the file.
TEST(ViewAccessServer, ThePagesFilesAreRevalidatedByVersion) {
  View view({});
  ASSERT_GT(view.port, 0) << view.printed;
  for (const std::string path : {"/", "/viz.js", "/main.mjs"}) {
    const Answer whole = ask(view.port, get(path, view.at()));
    EXPECT_EQ(whole.status, 200) << path;
    // no-cache lets the browser keep the file but makes it ask before each use, which is when the
    // tag is compared.
    EXPECT_EQ(whole.header("cache-control"), "no-cache") << path;
    const std::string tag = whole.header("etag");
    // The quotes belong to the tag, so it can be sent back in If-None-Match just as it came.
    EXPECT_TRUE(std::regex_match(tag, std::regex(R"("[0-9a-f]{20}")"))) << path << ": " << tag;
    const Answer same = ask(view.port, get(path, view.at(), "If-None-Match: " + tag + "\r\n"));
    EXPECT_EQ(same.status, 304) << path;
    EXPECT_EQ(same.body, "") << path;
    // "0" cannot equal a tag of 20 digits, so it stands for a file kept from another version.
    const Answer other = ask(view.port, get(path, view.at(), "If-None-Match: \"0\"\r\n"));
    EXPECT_EQ(other.status, 200) << path;
    EXPECT_EQ(other.body, whole.body) << path;
  }
  // Each file has a tag of its own; a shared one would also have passed the checks in the loop.
  EXPECT_NE(ask(view.port, get("/", view.at())).header("etag"),
            ask(view.port, get("/viz.js", view.at())).header("etag"));
}

TEST(ViewAccessServer, ATokenFileSetsTheTokenWithoutPrintingIt) {
  const TempDir dir;
  const std::string file = dir.write("token", "service-token-0123456789\n");
  View view({"--token-file", file});
  ASSERT_GT(view.port, 0) << view.printed;
  // The printed line names the file instead of the token, so whoever starts the view can tell
  // where to look it up.
  EXPECT_EQ(view.printed.find("service-token"), std::string::npos) << view.printed;
  EXPECT_NE(view.printed.find(file), std::string::npos) << view.printed;
  EXPECT_EQ(ask(view.port, get("/api/status", view.at())).status, 401);
  const std::string cookie = "Cookie: vellumor-view-token-" + std::to_string(view.port) + "=";
  EXPECT_EQ(ask(view.port, get("/api/status", view.at(), cookie + "service-token-0123456789\r\n")).status,
            200);
  EXPECT_EQ(view.process.error_text().find("service-token"), std::string::npos);
}

TEST(ViewAccessServer, BadAccessOptionsAreRefusedClearly) {
  const TempDir dir;
  struct Case {
    std::vector<std::string> options;
    // 1 when the token file cannot be used, 2 when the command line itself is wrong.
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--token-file", dir.write("empty", "")}, 1, "the file is empty"},
      {{"--token-file", dir / "missing"}, 1, "No such file or directory"},
      {{"--token-file", dir.write("bad", "one two\n")}, 1, "may hold only"},
      {{"--token-file"}, 2, "--token-file needs FILE"},
      {{"--allow-host", "http://x/"}, 2, "is not NAME or NAME:PORT"},
      {{"--allow-host"}, 2, "--allow-host needs NAME"},
  };
  for (const Case& c : cases) {
    Launch launch;
    // No recording is given, yet the message expected is the one about the option.
    launch.argv = {built("tools/vellumor-view/vellumor-view"), "--listen", "127.0.0.1:0"};
    launch.argv.insert(launch.argv.end(), c.options.begin(), c.options.end());
    const auto finished = run_to_end(launch);
    EXPECT_EQ(finished.exit, exited(c.code)) << c.says;
    EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
    EXPECT_EQ(finished.out, "");
    // These are the contents of the "bad" file: the refusal may say what a token can hold, but not
    // repeat what was found.
    EXPECT_EQ(finished.err.find("one two"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumor
