/*
 * Opens the connection and brings it back after transient failures. The header's run() repeats an
 * attempt and calls recover() between tries, which rolls back on a live connection or loops until
 * a new one opens. Both paths share pause_, which goes on growing across failures.
 */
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

void Database::wait() {
  std::this_thread::sleep_for(pause_);
  // After 16 s the doubled 32 s is cut to 30 s.
  pause_ = std::min(pause_ * 2, kLongestPause);
}

void Database::recover(const DbError& why) {
  if (connection_->ok()) {
    (void)connection_->exec("ROLLBACK");
    // Serialization failure, deadlock: the other transaction is done by now.
    if (why.sqlstate.starts_with("40")) return;
    // Out of resources (a full disk, class 53), a server shutting down: start the transaction again later.
    std::fprintf(stderr, "vellumor-store: the database refused for now (%s); trying again in %lld s\n",
                 escape_for_display(why.message).c_str(), static_cast<long long>(pause_.count()));
    wait();
    return;
  }
  std::string reason = why.message;
  for (;;) {
    std::fprintf(stderr, "vellumor-store: the database is unreachable (%s); trying again in %lld s\n",
                 escape_for_display(reason).c_str(), static_cast<long long>(pause_.count()));
    wait();
    auto connection = Connection::open(conninfo_);
    if (connection) {
      // The old connection's open transaction is gone with it, so the attempt must begin again
      // from its start.
      connection_.emplace(std::move(*connection));
      std::fputs("vellumor-store: connected to the database again\n", stderr);
      return;
    }
    reason = connection.error().message;
  }
}

}  // namespace vellumor
