#include "connection_pool.hpp"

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
