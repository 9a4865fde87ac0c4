#pragma once
// A PostgreSQL connection through libpq: statements, queries with text
// parameters and results, and COPY FROM STDIN. Errors are values that say
// whether a new connection may succeed where this one failed.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct pg_conn;

namespace vellumor {

struct DbError {
  std::string message;  // libpq's or the server's, on one line; never holds the password
  std::string sqlstate;
  // Trying again, on a new connection if this one broke, may succeed: the
  // server went away or is shutting down, out of resources, or a conflict.
  bool transient = false;
};

using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

// The whole number in column `column` of `row`, as the database gave it in
// text; an error, never a made-up 0, for NULL, a missing column, or text that
// is not a number that fits.
Result<std::int64_t, DbError> integer_at(const Row& row, std::size_t column);

class Connection {
 public:
  // `conninfo` is a libpq connection string or URL; the password comes from it or
  // from libpq's usual places (PGPASSWORD, PGPASSFILE).
  static Result<Connection, DbError> open(const std::string& conninfo);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Whether the connection still stands (false once the server went away).
  [[nodiscard]] bool ok() const;
  // Runs statements that return no rows (several may be given, apart by ';').
  Status<DbError> exec(const std::string& sql);
  // One statement with parameters $1.. (NULL for nothing), its rows as text.
  Result<Rows, DbError> query(const std::string& sql,
                              std::initializer_list<std::optional<std::string_view>> params = {});
  // The same with as many parameters as `params` holds (none NULL).
  Result<Rows, DbError> query_all(const std::string& sql, const std::vector<std::string>& params);
  // COPY ... FROM STDIN with `data` as its input.
  Status<DbError> copy(const std::string& copy_statement, std::string_view data);

 private:
  explicit Connection(pg_conn* conn) : conn_(conn) {}
  Result<Rows, DbError> run_query(const std::string& sql, const std::vector<const char*>& values);
  pg_conn* conn_ = nullptr;
};

}  // namespace vellumor
