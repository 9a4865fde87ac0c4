/*
 * Holds the rules of access apart from the HTTP server: which Host values are served, whether a
 * token matches, and how options and cookies are read. allowed_host and served_hosts prepare the
 * list in lower case ahead of the requests, and decide_access holds each request against it, then
 * against the token. The functions keep no state between calls; what they need comes in the policy
 * and the request.
 */
#include "access_policy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vellumor {
namespace {

// ASCII letters only, so the result does not depend on the locale as std::tower's would.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Host names are case-insensitive; `served` is already in lower case.
bool same_host(std::string_view given, std::string_view served) {
  return given.size() == served.size() &&
         std::equal(given.begin(), given.end(), served.begin(), [](char a, char b) { return lower(a) == b; });
}

bool is_served(const AccessPolicy& policy, const AccessRequest& request) {
  if (request.hosts.size() != 1) return false;  // none, or two that a proxy might read apart
  return std::any_of(policy.hosts.begin(), policy.hosts.end(),
                     [&](const std::string& served) { return same_host(request.hosts[0], served); });
}

// from_chars stops at the first character that is no digit, so the end is checked too: "80x" is
// refused, as are "", "0" and "65536".
bool valid_port(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc{} && end == text.data() + text.size() && port > 0 && port <= 65535;
}

// IPv4 addresses pass as names, being digits and dots; a colon, a space or a slash does not.
bool valid_name(std::string_view name) {
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  });
}

bool valid_ipv6(std::string_view address) {
  std::uint8_t bytes[16];
  // inet_pton needs a terminated string, which a view does not promise, hence the copy.
  return inet_pton(AF_INET6, std::string(address).c_str(), bytes) == 1;
}

// "[ADDR]" for an IPv6 address, the name itself otherwise.
std::string host_part(const std::string& name) {
  return name.find(':') == std::string::npos ? name : "[" + name + "]";
}

// In a bracketed host only a colon right after ']' starts a port: the last colon of "[::1]"
// follows another colon, that of "[::1]:80" follows the bracket. A bare IPv6 address would seem to
// have a port, so it must come with brackets, as allowed_host returns it.
bool has_port(std::string_view host) {
  const std::size_t colon = host.rfind(':');
  return colon != std::string_view::npos && (host.front() != '[' || host[colon - 1] == ']');
}

}  // namespace

// The host is judged first, so a good token does not help a request under a wrong name. A wrong
// token in the address is not refused at once; a good cookie can still let the request in.
AccessDecision decide_access(const AccessPolicy& policy, const AccessRequest& request) {
  if (!is_served(policy, request)) return AccessDecision::wrong_host;
  if (policy.token.empty()) return AccessDecision::serve;
  if (request.query_token && same_token(*request.query_token, policy.token)) {
    // Only "/" trades the token for a cookie, as the page sent then leads back to "/". Any other
    // path is served directly with the token in its address.
    return request.path == "/" ? AccessDecision::take_token : AccessDecision::serve;
  }
  const bool kept = std::any_of(request.cookie_tokens.begin(), request.cookie_tokens.end(),
                                [&](std::string_view given) { return same_token(given, policy.token); });
  return kept ? AccessDecision::serve : AccessDecision::needs_token;
}

bool same_token(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds, and the
  // differences are gathered without a branch: the time tells at most the length.
  unsigned difference = given.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A shorter `given` is filled up with zeros, and the bytes of a longer one past the end are
    // not read; the sizes have already marked both as different.
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    difference |= a ^ static_cast<unsigned char>(expected[i]);
  }
  // An empty `expected` matches nothing, not even an empty `given`.
  return difference == 0 && !expected.empty();
}

std::vector<std::string> served_hosts(const std::vector<std::string>& names, int port,
                                      const std::vector<std::string>& allowed) {
  std::vector<std::string> hosts;
  const std::string with_port = ":" + std::to_string(port);
  for (const std::string& name : names) {
    hosts.push_back(lowered(host_part(name) + with_port));
    // Browsers leave the default port of http out of the Host header, so on port 80 the bare name
    // must match too.
    if (port == 80) hosts.push_back(lowered(host_part(name)));
  }
  for (const std::string& host : allowed) {
    hosts.push_back(lowered(host));
    // A name allowed without a port is served both ways: "view.lan" on port 8080 gives "view.lan"
    // and "view.lan:8080". One with a port is served only as given.
    if (!has_port(host)) hosts.push_back(lowered(host + with_port));
  }
  // unique drops only equal neighbours, so the sort has to come first.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

// Takes a bracketed IPv6 address or a name, each with or without a port, or a bare IPv6 address.
// The case is kept, as served_hosts lowers it.
std::optional<std::string> allowed_host(std::string_view value) {
  if (value.empty()) return std::nullopt;
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos || !valid_ipv6(value.substr(1, close - 1))) return std::nullopt;
    // After the bracket comes nothing or ":PORT"; "[::1]80" and "[::1]:" are refused.
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !valid_port(rest.substr(1)))) return std::nullopt;
    return std::string(value);
  }
  const std::size_t colon = value.find(':');
  // Two colons or more mean a bare IPv6 address, read whole: in "::1:8080" the 8080 is part of the
  // address, not a port. Without a colon both searches give npos and the value goes on as a name.
  if (colon != value.rfind(':')) {
    if (!valid_ipv6(value)) return std::nullopt;
    return "[" + std::string(value) + "]";
  }
  if (colon == std::string_view::npos) {
    if (!valid_name(value)) return std::nullopt;
  } else if (!valid_name(value.substr(0, colon)) || !valid_port(value.substr(colon + 1))) {
    return std::nullopt;
  }
  return std::string(value);
}

// Browsers share cookies between the ports of a host, so without the port in the name two views on
// one machine would overwrite each other's token.
std::string token_cookie_name(int port) { return "vellumor-view-token-" + std::to_string(port); }

// The values point into `header`, which must outlive them. They come in header order, repeats
// included: "n=1; m=2; n=3" gives "1" and "3" for "n".
std::vector<std::string_view> cookie_values(std::string_view header, std::string_view name) {
  std::vector<std::string_view> values;
  while (!header.empty()) {
    const std::size_t end = std::min(header.find(';'), header.size());
    std::string_view pair = header.substr(0, end);
    // The last pair has no ';' after it, and end + 1 would then reach past the header.
    header.remove_prefix(std::min(end + 1, header.size()));
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
    // Split at the first '=', so a value may hold more of them: "n=a=b" gives "a=b".
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      values.push_back(pair.substr(equals + 1));
    }
  }
  return values;
}

}  // namespace vellumor
