#pragma once
// A database of its own for each test, on a PostgreSQL server the tests
// started (scripts/postgres-server), and the store run against it.

#include <cstdint>
#include <string>
#include <vector>

#include "pg.hpp"
#include "support/child_process.hpp"

namespace vellumor::testing {

// A server of its own in a fresh folder, stopped and removed at the end.
class PostgresServer {
 public:
  explicit PostgresServer(std::string dir);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  // Stops the server and starts it again, its data kept.
  void halt() const;
  void resume() const;
  [[nodiscard]] const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The server the ctest fixture started for every test.
std::string shared_server_dir();

class TestDatabase {
 public:
  // A new database on the server in `server_dir`, dropped at the end.
  explicit TestDatabase(std::string server_dir = shared_server_dir());
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The connection string without the password, as a user passes --db.
  [[nodiscard]] std::string url() const;
  [[nodiscard]] const std::string& password() const { return password_; }
  // Rows of a query on a connection of the test's own (made again when the server came back).
  Rows query(const std::string& sql);
  // The first value of the first row ("" for NULL).
  std::string value(const std::string& sql);

  // The records of every stream stored so far; -1 before a store made the schema.
  long long stored_records();

  // vellumor-store with these arguments after --db URL, the password in PGPASSWORD.
  [[nodiscard]] testing_support::Launch store(const std::vector<std::string>& args) const;

 private:
  std::string server_dir_;
  std::string name_;
  std::string password_;
  std::optional<Connection> connection_;
};

// The SQL text of a moment given in milliseconds since the epoch.
std::string moment_sql(std::uint64_t ms);

}  // namespace vellumor::testing
