#include "database.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "schema.hpp"
#include "util/utf8.hpp"

namespace vellumor {

Status<DbError> Database::connect() {
  auto connection = Connection::open(conninfo_);
  if (!connection) return Unexpected{connection.error()};
  connection_.emplace(std::move(*connection));
  return ensure_schema(*connection_);
}

void Database::recover(const DbError& why) {
  if (connection_->ok()) {
    // A conflict or a shortage on a working connection: start the transaction again.
    (void)connection_->exec("ROLLBACK");
    std::fprintf(stderr, "vellumor-store: the database refused for now (%s); trying again\n",
                 escape_for_display(why.message).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return;
  }
  std::chrono::seconds pause(1);
  std::string reason = why.message;
  for (;;) {
    std::fprintf(stderr, "vellumor-store: the database is unreachable (%s); trying again in %lld s\n",
                 escape_for_display(reason).c_str(), static_cast<long long>(pause.count()));
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::seconds(30));
    auto connection = Connection::open(conninfo_);
    if (connection) {
      connection_.emplace(std::move(*connection));
      std::fputs("vellumor-store: connected to the database again\n", stderr);
      return;
    }
    reason = connection.error().message;
  }
}

}  // namespace vellumor
