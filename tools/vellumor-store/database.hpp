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
  // if the connection broke. Between attempts it waits 1, 2, 4 ... up to 30 s,
  // the pause growing until settled(): a full disk or a server that is away
  // is not hammered. A conflict with another transaction (class 40) is tried
  // again at once.
  void recover(const DbError& why);
  // An attempt succeeded: the next failure waits 1 s again.
  void settled() { pause_ = kFirstPause; }

  // Runs `attempt` until it succeeds or fails for good, recovering between tries.
  template <class T>
  Result<T, DbError> run(const std::function<Result<T, DbError>(Connection&)>& attempt) {
    for (;;) {
      auto result = attempt(connection());
      if (result) settled();
      if (result || !result.error().transient) return result;
      recover(result.error());
    }
  }

 private:
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{30};
  // Waits the pause, then lengthens the next one.
  void wait();

  std::string conninfo_;
  std::optional<Connection> connection_;
  std::chrono::seconds pause_ = kFirstPause;
};

}  // namespace vellumor
