// The guard as the server calls it, for listen addresses the tests may not
// listen on (off loopback, every address): no socket is opened.
#include "access_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <regex>
#include <string>

namespace vellumor {
namespace {

using Handled = httplib::Server::HandlerResponse;

// A request let through shows as Unhandled, with `status` left as the Response began; the tests
// read `status` just for refusals.
struct Outcome {
  Handled handled;
  int status;
};

// Puts one GET through the guard by hand. An empty `cookie` sends no Cookie header at all, which
// is how the tests play a browser without the token.
Outcome guard(const ViewAccess& access, const std::string& host, const std::string& cookie = "") {
  httplib::Request request;
  request.method = "GET";
  request.path = "/api/status";
  request.headers.emplace("Host", host);
  if (!cookie.empty()) request.headers.emplace("Cookie", cookie);
  httplib::Response response;
  const Handled handled = access.guard(request, response);
  return {handled, response.status};
}

// The token the printed address holds.
std::string printed_token(const ViewAccess& access) {
  // The match refers into `address`, which must therefore be a named string that outlives it. The
  // pattern wants exactly 48 lowercase hex digits at the very end; anything else gives "", which
  // the callers' size checks catch.
  std::smatch match;
  const std::string address = access.address_to_open();
  return std::regex_search(address, match, std::regex(R"(\?token=([0-9a-f]{48})$)")) ? match[1].str() : "";
}

TEST(AccessGuard, OffLoopbackATokenIsMadeAndNeeded) {
  auto access = ViewAccess::prepare({}, "192.0.2.10");
  ASSERT_TRUE(access) << access.error();
  access->serve_port(7387);
  EXPECT_TRUE(access->address_to_open().starts_with("http://192.0.2.10:7387/?token="));
  const std::string token = printed_token(*access);
  ASSERT_EQ(token.size(), 48U) << access->address_to_open();
  // The cookie's name carries the port, so the right token under the name for port 7388 is still
  // answered with 401 below.
  const std::string cookie = "vellumor-view-token-7387=" + token;
  EXPECT_EQ(guard(*access, "192.0.2.10:7387", cookie).handled, Handled::Unhandled);
  EXPECT_EQ(guard(*access, "192.0.2.10:7387").status, 401);
  EXPECT_EQ(guard(*access, "192.0.2.10:7387", "vellumor-view-token-7388=" + token).status, 401);
  EXPECT_EQ(guard(*access, "localhost:7387", cookie).status, 403);
  EXPECT_EQ(guard(*access, "attacker.example:7387", cookie).status, 403);
}

TEST(AccessGuard, OnEveryAddressTheMachinesOwnNamesAreServedWithTheToken) {
  auto access = ViewAccess::prepare({}, "0.0.0.0");
  ASSERT_TRUE(access) << access.error();
  access->serve_port(7387);
  // Zero-filled and offered one byte short, so the name stays terminated even if gethostname cuts
  // it.
  std::array<char, 256> name{};
  ASSERT_EQ(::gethostname(name.data(), name.size() - 1), 0);
  EXPECT_TRUE(access->address_to_open().starts_with("http://" + std::string(name.data()) + ":7387/?token="))
      << access->address_to_open();
  const std::string cookie = "vellumor-view-token-7387=" + printed_token(*access);
  // Each host is tried with and without the cookie: the 401 shows that the name was accepted and
  // just the token was lacking, where an unknown name gets 403.
  for (const std::string& host : {std::string(name.data()) + ":7387", std::string("127.0.0.1:7387"),
                                  std::string("localhost:7387"), std::string("0.0.0.0:7387")}) {
    EXPECT_EQ(guard(*access, host, cookie).handled, Handled::Unhandled) << host;
    EXPECT_EQ(guard(*access, host).status, 401) << host;
  }
  EXPECT_EQ(guard(*access, "attacker.example:7387", cookie).status, 403);
}

TEST(AccessGuard, OnLoopbackNoTokenUnlessAskedFor) {
  auto plain = ViewAccess::prepare({}, "::1");
  ASSERT_TRUE(plain) << plain.error();
  plain->serve_port(7387);
  // An IPv6 address needs brackets in a URL to keep its colons apart from the port's. No token is
  // appended here.
  EXPECT_EQ(plain->address_to_open(), "http://[::1]:7387/");
  EXPECT_EQ(guard(*plain, "[::1]:7387").handled, Handled::Unhandled);
  // Listening on ::1 also accepts the IPv4 loopback address as Host, while a foreign name is
  // refused even though no token is in use.
  EXPECT_EQ(guard(*plain, "127.0.0.1:7387").handled, Handled::Unhandled);
  EXPECT_EQ(guard(*plain, "attacker.example:7387").status, 403);

  AccessOptions token;
  // Asking for a token brings the off-loopback rule to loopback: the address carries one, and a
  // request without the cookie gets 401.
  token.token = true;
  auto asked = ViewAccess::prepare(token, "127.0.0.1");
  ASSERT_TRUE(asked) << asked.error();
  asked->serve_port(7387);
  EXPECT_EQ(printed_token(*asked).size(), 48U) << asked->address_to_open();
  EXPECT_EQ(guard(*asked, "127.0.0.1:7387").status, 401);
}

// serve_port is left out on purpose: until it is called, neither port 0 nor a real port matches,
// and the answer is 403 even for a loopback host.
TEST(AccessGuard, BeforeThePortIsKnownNothingIsServed) {
  auto access = ViewAccess::prepare({}, "127.0.0.1");
  ASSERT_TRUE(access) << access.error();
  EXPECT_EQ(guard(*access, "127.0.0.1:0").status, 403);
  EXPECT_EQ(guard(*access, "127.0.0.1:7387").status, 403);
}

TEST(AccessGuard, LoopbackAddressesAndNames) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1", "localhost"}) {
    EXPECT_TRUE(is_loopback(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "::", "192.0.2.10", "2001:db8::1", "::ffff:192.0.2.10", "128.0.0.1"}) {
    EXPECT_FALSE(is_loopback(host)) << host;
  }
}

}  // namespace
}  // namespace vellumor
