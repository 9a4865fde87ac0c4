// vellumor-store: stores an agent's stream of records in PostgreSQL.

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "database.hpp"
#include "shipper.hpp"
#include "util/utf8.hpp"

int main(int argc, char** argv) {
  // Writing to a socket or pipe whose other end has closed now returns an error instead of killing
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help is recognised as the first argument only, before the required options are checked.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(vellumor::kStoreUsage.data(), stdout);
    return 0;
  }
  vellumor::StoreArguments parsed;
  if (std::string problem = vellumor::parse_store_arguments(args, parsed); !problem.empty()) {
    std::fprintf(stderr, "vellumor-store: %s\n%s", problem.c_str(), vellumor::kStoreUsage.data());
    return 2;
  }
  vellumor::Database db(parsed.db);
  // Must succeed before the Shipper gets db, because connection() dereferences an optional that
  // connect() fills.
  if (auto connected = db.connect(); !connected) {
    // libpq's messages name the server and the user, never the password.
    std::fprintf(stderr, "vellumor-store: cannot use the database: %s\n",
                 vellumor::escape_for_display(connected.error().message).c_str());
    return 1;
  }
  return vellumor::Shipper(db, parsed).run();
}
