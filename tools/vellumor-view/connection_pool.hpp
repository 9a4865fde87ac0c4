#pragma once
// Connections to the database for the server's threads: each request takes
// one of its own and gives it back; a broken one is dropped, and the next
// request connects again, so the view recovers when the server is back.

#include <mutex>
#include <string>
#include <vector>

#include "pg.hpp"

namespace vellumor {

class ConnectionPool {
 public:
  explicit ConnectionPool(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  // Runs `use(connection)` (returning a Result<T, DbError>) on an idle
  // connection or a new one. When the connection broke on the way, the idle
  // ones (likely broken the same way) are dropped and it is tried once more
  // on a new connection.
  template <class Use>
  auto run(Use use) -> decltype(use(std::declval<Connection&>())) {
    for (int attempt = 0;; ++attempt) {
      auto connection = take();
      if (!connection) return Unexpected{connection.error()};
      auto result = use(*connection);
      if (result || connection->ok() || attempt > 0) {
        give_back(std::move(*connection));
        return result;
      }
      drop_idle();
    }
  }

 private:
  Result<Connection, DbError> take();
  void give_back(Connection&& connection);
  void drop_idle();

  std::string conninfo_;
  std::mutex mutex_;
  std::vector<Connection> idle_;
};

}  // namespace vellumor
