#pragma once
// Whom the view answers: the decision over one request's Host and token, kept
// apart from the server so that it reads as a table.
//
// A page on another site can reach a server on 127.0.0.1 by DNS rebinding (its
// own name resolving to 127.0.0.1), and then reads every answer as same-origin;
// the Host it sends is still its own name. So only the Host values the server
// was asked to serve are answered. Off loopback, a token made at start is
// needed as well: whoever can reach the port is not thereby a reader.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

struct AccessPolicy {
  std::vector<std::string> hosts;  // the Host values answered, in lower case ("127.0.0.1:7387")
  std::string token;               // empty: no token needed
  bool operator==(const AccessPolicy&) const = default;
};

// What the decision reads of one request.
struct AccessRequest {
  std::vector<std::string_view> hosts;  // every Host header: a sound request has exactly one
  std::string_view path;
  std::optional<std::string_view> query_token;  // ?token=
  std::vector<std::string_view> cookie_tokens;  // every value of the token's cookie
};

enum class AccessDecision {
  serve,        // on to the page or the API
  take_token,   // the address printed at start: keep its token in a cookie, then open "/"
  wrong_host,   // 403
  needs_token,  // 401
};

[[nodiscard]] AccessDecision decide_access(const AccessPolicy& policy, const AccessRequest& request);

// Equal texts, in a time that does not depend on where they first differ.
[[nodiscard]] bool same_token(std::string_view given, std::string_view expected);

// The Host values a server on `port` answers: each of `names` (an address or a
// name, IPv6 without brackets) with the port, and without it on port 80 (where
// a browser leaves it out); each --allow-host value as given when it holds a
// port, else with the port and without. All in lower case.
[[nodiscard]] std::vector<std::string> served_hosts(const std::vector<std::string>& names, int port,
                                                    const std::vector<std::string>& allowed);

// An --allow-host value, NAME or NAME:PORT ([ADDR] or [ADDR]:PORT for IPv6; a
// bare IPv6 address is taken as one): the value in the form a Host header
// spells it, or nothing when it cannot be one.
[[nodiscard]] std::optional<std::string> allowed_host(std::string_view value);

// The cookie that keeps the token of the server on `port`. Cookies do not tell
// ports apart, so two views on one machine each need their own name.
[[nodiscard]] std::string token_cookie_name(int port);

// The values of cookie `name` in one Cookie header ("a=1; b=2").
[[nodiscard]] std::vector<std::string_view> cookie_values(std::string_view header, std::string_view name);

}  // namespace vellumor
