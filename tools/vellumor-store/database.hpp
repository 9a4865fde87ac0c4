#pragma once
// The store's one connection to the database, made again whenever it breaks:
// the store waits with growing pauses and says so on standard error.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "pg.hpp"

namespace vellumor {

class Database {
 public:
  explicit Database(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  // The first connection, and the schema made or brought up to date. A failure
  // here ends the store: a wrong address or password is for a person to fix.
  Status<DbError> connect();
  Connection& connection() { return *connection_; }

  // After a transient failure: rolls the transaction back, or connects again
  // (waiting 1, 2, 4 ... up to 30 s between attempts) if the connection broke.
  void recover(const DbError& why);

  // Runs `attempt` until it succeeds or fails for good, recovering between tries.
  template <class T>
  Result<T, DbError> run(const std::function<Result<T, DbError>(Connection&)>& attempt) {
    for (;;) {
      auto result = attempt(connection());
      if (result || !result.error().transient) return result;
      recover(result.error());
    }
  }

 private:
  std::string conninfo_;
  std::optional<Connection> connection_;
};

}  // namespace vellumor
