#pragma once
// The view's door: which Host values it answers and whether a token is needed,
// from its options and the address it listens on, applied to every request
// before it is routed.

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access_policy.hpp"
#include "util/result.hpp"

namespace vellumor {

struct AccessOptions {
  std::vector<std::string> allowed_hosts;  // --allow-host, as a Host header spells them
  bool token = false;                      // --token: a token on loopback too
  std::string token_file;                  // --token-file
  bool operator==(const AccessOptions&) const = default;
};

// Takes args[i] (and its value, moving i past it) when it is one of the options
// above: nothing when it is not, else an empty text, or the problem.
std::optional<std::string> parse_access_option(const std::vector<std::string_view>& args, std::size_t& i,
                                               AccessOptions& out);

// Whether `host` (an address, or a name every address of which is) is loopback.
[[nodiscard]] bool is_loopback(const std::string& host);

class ViewAccess {
 public:
  // The token, when one is needed, from the options and the listen address.
  [[nodiscard]] static Result<ViewAccess, std::string> prepare(const AccessOptions& options,
                                                               const std::string& listen_host);

  // The Host values answered, once the port is bound (port 0 in --listen
  // becomes a real one); until then every request is refused.
  void serve_port(int port);

  // The address to open: with ?token= when one is needed (a token read from a
  // file is named, not shown).
  [[nodiscard]] std::string address_to_open() const;

  // Answers a request that the view does not serve, or that brings the token in
  // the address; leaves the others to the routes.
  httplib::Server::HandlerResponse guard(const httplib::Request& request, httplib::Response& response) const;

 private:
  ViewAccess(AccessOptions options, std::string listen_host, std::string token)
      : options_(std::move(options)), listen_host_(std::move(listen_host)) {
    policy_.token = std::move(token);
  }
  [[nodiscard]] std::vector<std::string> served_names() const;

  AccessOptions options_;
  std::string listen_host_;
  int port_ = 0;
  std::string cookie_name_;
  AccessPolicy policy_;
};

}  // namespace vellumor
