#include "connection_pool.hpp"

#include <string>
#include <string_view>

namespace vellumor {
namespace {
// Beyond this many idle connections, one given back is closed.
constexpr std::size_t kMaxIdle = 4;

// A jump builds a graph of thousands of entries in the server's backend, and
// glibc hands that memory back after each statement, so every jump faulted it
// in afresh (dear on a virtual machine). The store's schema offers to make a
// backend keep what it frees, as graph_at does for itself; an older schema
// has no such function and the connection is used as it is.
constexpr std::string_view kKeepFreedMemory =
    "DO $$ BEGIN"
    " IF to_regprocedure('vellumor.keep_freed_memory(bigint)') IS NOT NULL THEN"
    " PERFORM vellumor.keep_freed_memory(32000000); END IF; END $$";
}  // namespace

Result<Connection, DbError> ConnectionPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Connection connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  auto connection = Connection::open(conninfo_);
  // Only a speed-up: a failure here changes nothing.
  if (connection) (void)connection->exec(std::string(kKeepFreedMemory));
  return connection;
}

void ConnectionPool::give_back(Connection&& connection) {
  if (!connection.ok()) return;
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

void ConnectionPool::drop_idle() {
  std::lock_guard lock(mutex_);
  idle_.clear();
}

}  // namespace vellumor
