/*
 * Puts an access check in front of the view's routes. prepare settles the token from the options
 * and the listen address, serve_port then fixes the port, the cookie name and the Host values, and
 * guard copies what matters of each request into an AccessRequest, has decide_access judge it and
 * writes the refusals itself. The order counts: until serve_port has run the list of hosts is
 * empty, so guard answers 403 to everything, and address_to_open would show port 0.
 */
#include "access_guard.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "access_token.hpp"
#include "util/options.hpp"

namespace vellumor {
namespace {

bool loopback_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24U) == 127U;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// 0.0.0.0 or ::, every address of the machine.
bool is_wildcard(const std::string& host) {
  // Room for an IPv6 address, zeroed first: an IPv4 address fills only four bytes, and the rest
  // must stay zero for the one test below to serve both. A name such as "localhost" parses as
  // neither and is no wildcard.
  std::array<std::uint8_t, 16> bytes{};
  const bool v4 = inet_pton(AF_INET, host.c_str(), bytes.data()) == 1;
  const bool v6 = !v4 && inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1;
  return (v4 || v6) && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The addresses of the machine's interfaces (IPv4 only for 0.0.0.0), but for
// IPv6 link-local ones, which a browser cannot put in an address.
std::vector<std::string> interface_addresses(bool ipv4_only) {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  // Without the list the view still starts, with fewer names served.
  if (::getifaddrs(&list) != 0) return names;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may come without an address, and the family must not be read through a null
    // pointer.
    if (entry->ifa_addr == nullptr) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text.data(),
                text.size());
    } else if (family == AF_INET6 && !ipv4_only) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&v6)) continue;
      inet_ntop(AF_INET6, &v6, text.data(), text.size());
    } else {
      continue;
    }
    names.emplace_back(text.data());
  }
  ::freeifaddrs(list);
  return names;
}

// Empty when the name cannot be read, which both callers test for. The array is zeroed and its
// last byte withheld from gethostname, so the text ends in a NUL even when a long name is cut.
std::string machine_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// In a URL the colons of an IPv6 address would run into the port, so "::1" becomes "[::1]".
std::string bracketed(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

void answer_text(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

std::optional<std::string> parse_access_option(const std::vector<std::string_view>& args, std::size_t& i,
                                               AccessOptions& out) {
  const std::string_view arg = args[i];
  // Compared whole, as it takes no value; "--token-file" goes on to its own case below.
  if (arg == "--token") {
    out.token = true;
    return std::string();
  }
  if (is_option(arg, "--allow-host")) {
    const auto value = option_value(args, i, "--allow-host");
    if (!value) return "--allow-host needs NAME or NAME:PORT";
    const auto host = allowed_host(*value);
    if (!host) return "--allow-host: '" + std::string(*value) + "' is not NAME or NAME:PORT";
    // Kept as allowed_host spells it: "::1" is stored as "[::1]", the form a Host header has.
    out.allowed_hosts.push_back(*host);
    return std::string();
  }
  if (is_option(arg, "--token-file")) {
    const auto value = option_value(args, i, "--token-file");
    // An empty name is refused here because prepare reads an empty token_file as the option not
    // being given.
    if (!value || value->empty()) return "--token-file needs FILE";
    out.token_file = std::string(*value);
    return std::string();
  }
  return std::nullopt;
}

// Resolves the host and asks that every address found be loopback. A lookup that fails gives
// false, which leads prepare to make a token rather than go without.
bool is_loopback(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or getaddrinfo may list each address once for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool all = found != nullptr;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    all = all && loopback_address(entry->ai_addr);
  }
  ::freeaddrinfo(found);
  return all;
}

// A token file wins over --token, and an unreadable one is an error, not a reason to make a random
// token. With neither option a token is made unless the listen address is loopback; then it stays
// empty, which decide_access takes as none needed.
Result<ViewAccess, std::string> ViewAccess::prepare(const AccessOptions& options,
                                                    const std::string& listen_host) {
  std::string token;
  if (!options.token_file.empty()) {
    auto read = read_token_file(options.token_file);
    if (!read) return Unexpected{read.error()};
    token = std::move(*read);
  } else if (options.token || !is_loopback(listen_host)) {
    auto made = random_token();
    if (!made) return Unexpected{made.error()};
    token = std::move(*made);
  }
  return ViewAccess(options, listen_host, std::move(token));
}

std::vector<std::string> ViewAccess::served_names() const {
  std::vector<std::string> names{listen_host_};
  const bool wildcard = is_wildcard(listen_host_);
  if (wildcard || is_loopback(listen_host_)) names.insert(names.end(), {"localhost", "127.0.0.1", "::1"});
  if (wildcard) {
    for (std::string& address : interface_addresses(listen_host_.find(':') == std::string::npos)) {
      names.push_back(std::move(address));
    }
    if (std::string name = machine_name(); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// Must run before requests are to be served and before the address is printed, with the port
// really bound: cookie name and Host values are both built from it. Calling it again replaces
// them.
void ViewAccess::serve_port(int port) {
  port_ = port;
  cookie_name_ = token_cookie_name(port);
  policy_.hosts = served_hosts(served_names(), port, options_.allowed_hosts);
}

std::string ViewAccess::address_to_open() const {
  std::string host = is_wildcard(listen_host_) ? machine_name() : listen_host_;
  if (host.empty()) host = "127.0.0.1";
  std::string address = "http://" + bracketed(host) + ":" + std::to_string(port_) + "/";
  if (policy_.token.empty()) return address;
  if (!options_.token_file.empty())
    return address + "?token=TOKEN (TOKEN being the one in " + options_.token_file + ")";
  return address + "?token=" + policy_.token;
}

// Unhandled passes the request on to the routes; Handled means the response is already complete
// and no route runs.
httplib::Server::HandlerResponse ViewAccess::guard(const httplib::Request& request,
                                                   httplib::Response& response) const {
  AccessRequest asked;
  // Every Host header is gathered, not just the first, since is_served refuses a request that has
  // more than one.
  const auto [first_host, end_host] = request.headers.equal_range("Host");
  for (auto it = first_host; it != end_host; ++it) asked.hosts.emplace_back(it->second);
  asked.path = request.path;
  if (const auto token = request.params.find("token"); token != request.params.end()) {
    asked.query_token = token->second;
  }
  const auto [first_cookie, end_cookie] = request.headers.equal_range("Cookie");
  // Cookies of the same name can come in one header or several. All are gathered and one match is
  // enough, so a stale cookie does not shut out a good one.
  for (auto it = first_cookie; it != end_cookie; ++it) {
    for (std::string_view value : cookie_values(it->second, cookie_name_))
      asked.cookie_tokens.push_back(value);
  }
  switch (decide_access(policy_, asked)) {
    case AccessDecision::serve: return httplib::Server::HandlerResponse::Unhandled;
    case AccessDecision::take_token:
      // A page that refreshes itself rather than a redirect: a link followed
      // from another site would carry its origin through a redirect, and the
      // browser would then hold back the SameSite=Strict cookie from "/".
      response.set_header("Set-Cookie",
                          cookie_name_ + "=" + policy_.token + "; Path=/; HttpOnly; SameSite=Strict");
      // The response carries the token in Set-Cookie, so no cache may keep it.
      response.set_header("Cache-Control", "no-store");
      response.set_content(
          "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url=/\">"
          "<title>vellumor-view</title><a href=\"/\">Open the view</a>\n",
          "text/html; charset=utf-8");
      break;
    case AccessDecision::wrong_host:
      answer_text(response, 403, "vellumor-view answers only for the names it serves (see --allow-host)\n");
      break;
    case AccessDecision::needs_token:
      answer_text(response, 401,
                  "vellumor-view needs its token: open the address it printed (/?token=...)\n");
      break;
  }
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace vellumor
