/*
 * Checks the rules that decide a request from its Host headers, path, query token and cookies,
 * with no socket involved. A policy is the list of names from served_hosts plus a token, and
 * decide_access judges one request against it. The main test crosses a table of Host headers with
 * a table of tokens under three policies; the others take the helpers one at a time: building the
 * served names, reading an allowed name, comparing tokens and picking cookie values.
 */
#include "access_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumor {
namespace {

constexpr int kPort = 7387;
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
// 10000 letters and ":7387" make 10005 characters. kHosts keeps only a view of this string, so it
// has to be defined before that table.
const std::string kLongHost = std::string(10000, 'a') + ":7387";

// What a server listening on 127.0.0.1 serves, with --allow-host view.example.org.
AccessPolicy loopback(std::string token) {
  return {served_hosts({"127.0.0.1", "localhost", "127.0.0.1", "::1"}, kPort, {"view.example.org"}),
          std::move(token)};
}
// ... and one listening on 192.0.2.10, which always has a token.
AccessPolicy off_loopback() { return {served_hosts({"192.0.2.10"}, kPort, {"view.example.org"}), kToken}; }

struct HostCase {
  // Empty means the request has no Host at all. Two entries mean the header was sent twice, which
  // is refused even when the first one is a served name.
  std::vector<std::string_view> hosts;  // the request's Host headers
  bool on_loopback;                     // served by the server on 127.0.0.1
  bool off_loopback;                    // served by the one on 192.0.2.10
};

// An allowed name given without a port is served bare and with the server's own port, so
// view.example.org and view.example.org:7387 pass but :8443 does not. Letter case is ignored,
// while a trailing dot or space makes another name.
const std::vector<HostCase> kHosts = {
    {{"127.0.0.1:7387"}, true, false},
    {{"192.0.2.10:7387"}, false, true},
    {{"localhost:7387"}, true, false},
    {{"LocalHost:7387"}, true, false},
    {{"[::1]:7387"}, true, false},
    {{"view.example.org"}, true, true},
    {{"View.Example.Org:7387"}, true, true},
    {{"view.example.org:8443"}, false, false},
    {{"attacker.example:7387"}, false, false},
    {{"127.0.0.1"}, false, false},  // no port: port 80
    {{"127.0.0.1:7388"}, false, false},
    {{"localhost.:7387"}, false, false},
    {{"127.0.0.1:7387 "}, false, false},
    {{""}, false, false},
    {{}, false, false},
    {{"127.0.0.1:7387", "attacker.example:7387"}, false, false},
    {{kLongHost}, false, false},
};

struct TokenCase {
  const char* name;
  std::string_view path;
  std::optional<std::string_view> query;
  std::vector<std::string_view> cookies;
  // A Host that is not served gives wrong_host whatever this says, and a policy with an empty
  // token gives serve.
  AccessDecision with_token;  // when the Host is served and a token is needed
};

// Differs from kToken only in the case of its last letter, so a comparison that ignores case or
// stops early would accept it.
const std::string kWrong = "0123456789abcdef0123456789abcdef0123456789abcdeF";
const std::string kCutShort = kToken.substr(0, 47);

// One right cookie is enough, beside a wrong cookie or a wrong token in the address. The right
// token in the address gives take_token on the page "/" but plain serve on an API path.
const std::vector<TokenCase> kTokens = {
    {"cookie", "/api/status", std::nullopt, {kToken}, AccessDecision::serve},
    {"cookie among others", "/api/graph", std::nullopt, {kWrong, kToken}, AccessDecision::serve},
    {"wrong cookie", "/api/status", std::nullopt, {kWrong}, AccessDecision::needs_token},
    {"cookie cut short", "/api/status", std::nullopt, {kCutShort}, AccessDecision::needs_token},
    {"empty cookie", "/api/status", std::nullopt, {""}, AccessDecision::needs_token},
    {"none", "/api/status", std::nullopt, {}, AccessDecision::needs_token},
    {"page without token", "/", std::nullopt, {}, AccessDecision::needs_token},
    {"printed address", "/", kToken, {}, AccessDecision::take_token},
    {"printed address, wrong", "/", kWrong, {}, AccessDecision::needs_token},
    {"wrong in address, right cookie", "/", kWrong, {kToken}, AccessDecision::serve},
    {"token in an API address", "/api/status", kToken, {}, AccessDecision::serve},
};

AccessDecision decide(const AccessPolicy& policy, const HostCase& host, const TokenCase& token) {
  return decide_access(policy, {host.hosts, token.path, token.query, token.cookies});
}

// 17 Host rows times 11 token rows under three policies make 561 decisions.
TEST(AccessPolicy, HostTimesLoopbackTimesToken) {
  for (const HostCase& host : kHosts) {
    for (const TokenCase& token : kTokens) {
      // The row without a Host has no first element to read, and the cut at 40 characters keeps
      // the 10005-character one from flooding a failure message.
      const std::string where =
          std::string(host.hosts.empty() ? "(no Host)" : host.hosts[0].substr(0, 40)) + " / " + token.name;
      const AccessDecision wrong = AccessDecision::wrong_host;
      // On loopback without --token the Host alone decides.
      EXPECT_EQ(decide(loopback(""), host, token), host.on_loopback ? AccessDecision::serve : wrong) << where;
      // On loopback with --token, and off loopback, the token decides too.
      EXPECT_EQ(decide(loopback(kToken), host, token), host.on_loopback ? token.with_token : wrong) << where;
      EXPECT_EQ(decide(off_loopback(), host, token), host.off_loopback ? token.with_token : wrong) << where;
    }
  }
}

TEST(AccessPolicy, ServedHostsFollowThePortAndTheAllowedNames) {
  // The list comes back sorted, in lower case and with IPv6 addresses in brackets. On port 80 each
  // listening name also appears bare, because clients leave the default port out of Host. An
  // allowed name that has a port is kept with that port alone.
  EXPECT_EQ(served_hosts({"127.0.0.1", "::1", "Box"}, 80, {"proxy.example:8443"}),
            (std::vector<std::string>{"127.0.0.1", "127.0.0.1:80", "[::1]", "[::1]:80", "box", "box:80",
                                      "proxy.example:8443"}));
  // On any other port a listening address is served only with its port, but an allowed name
  // without one still gives both forms.
  EXPECT_EQ(served_hosts({"fe80::A"}, 41234, {"[::2]", "Name"}),
            (std::vector<std::string>{"[::2]", "[::2]:41234", "[fe80::a]:41234", "name", "name:41234"}));
}

TEST(AccessPolicy, AllowedHostValues) {
  // A bare IPv6 address gains brackets, so its last group is not taken for a port. Ports run from
  // 1 to 65535, and 254 letters are one more than a DNS name may have.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"view.example.org", "view.example.org"},
      {"view.example.org:8443", "view.example.org:8443"},
      {"192.0.2.1", "192.0.2.1"},
      {"[2001:db8::1]:8443", "[2001:db8::1]:8443"},
      {"[2001:db8::1]", "[2001:db8::1]"},
      {"2001:db8::1", "[2001:db8::1]"},
      {"", std::nullopt},
      {"name:", std::nullopt},
      {"name:0", std::nullopt},
      {"name:65536", std::nullopt},
      {"name:80x", std::nullopt},
      {":80", std::nullopt},
      {"http://name", std::nullopt},
      {"name/path", std::nullopt},
      {"na me", std::nullopt},
      {"[not-v6]:80", std::nullopt},
      {"[::1]x", std::nullopt},
      {std::string(254, 'a'), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(allowed_host(value), expected) << value;
}

TEST(AccessPolicy, SameTokenNeedsEveryByteAndTheLength) {
  EXPECT_TRUE(same_token(kToken, kToken));
  EXPECT_FALSE(same_token(kWrong, kToken));
  // The first 48 characters match here, so only the length tells the two apart.
  EXPECT_FALSE(same_token(kToken + "0", kToken));
  EXPECT_FALSE(same_token(kToken.substr(1), kToken));
  EXPECT_FALSE(same_token("", kToken));
  EXPECT_FALSE(same_token("", ""));  // no token is never a match
}

TEST(AccessPolicy, CookieValuesOfOneName) {
  const std::string name = token_cookie_name(7387);
  // Pairs are split at semicolons, the spaces and tabs around them are dropped, and the values
  // keep the order of the header.
  EXPECT_EQ(cookie_values("a=1; vellumor-view-token-7387=abc;b=2;\tvellumor-view-token-7387=def ", name),
            (std::vector<std::string_view>{"abc", "def"}));
  // Another port's view keeps its own cookie; a name is matched whole.
  EXPECT_EQ(cookie_values("vellumor-view-token-73870=abc; xvellumor-view-token-7387=abc", name),
            std::vector<std::string_view>{});
  // A cookie with an empty value is reported as one empty value, not as absent; the "empty cookie"
  // row above shows that it still does not count as a token.
  EXPECT_EQ(cookie_values("vellumor-view-token-7387=", name), std::vector<std::string_view>{""});
  EXPECT_EQ(cookie_values(";;", name), std::vector<std::string_view>{});
}

}  // namespace
}  // namespace vellumor
