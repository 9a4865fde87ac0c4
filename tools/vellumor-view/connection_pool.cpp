#include "connection_pool.hpp"

#include <string>

namespace vellumor {
namespace {
// Beyond this many idle connections, one given back is closed.
constexpr std::size_t kMaxIdle = 4;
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
  // Used as it is: asking the backend to keep its freed memory (keep_freed_memory) no longer pays
  // now that keyframes are closer (bench/view/README.md, 18 December 2026).
  return Connection::open(conninfo_);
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
