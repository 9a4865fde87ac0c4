/*
 * Gives store tests a PostgreSQL server and a database of their own on it. PostgresServer drives a
 * helper program that starts, halts, resumes and stops a server in a directory. TestDatabase
 * creates a uniquely named database there, queries it over a connection opened on first use, and
 * drops it at the end. Setup and query failures are thrown as exceptions, while the destructors
 * swallow theirs.
 */
#include "postgres.hpp"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "support/files.hpp"

namespace vellumor::testing {
namespace {

// Waits for the helper to finish, so when this returns the action has been carried out; a nonzero
// exit throws with the helper's stderr in the message.
void server_command(const std::string& action, const std::string& dir) {
  testing_support::Launch launch;
  launch.argv = {VELLUMOR_POSTGRES_SERVER, action, dir};
  const auto done = testing_support::run_to_end(launch);
  if (done.exit.code != 0) throw std::runtime_error("postgres-server " + action + " failed: " + done.err);
}

Connection connect(const std::string& conninfo) {
  auto connection = Connection::open(conninfo);
  if (!connection) throw std::runtime_error("cannot connect: " + connection.error().message);
  return std::move(*connection);
}

}  // namespace

PostgresServer::PostgresServer(std::string dir) : dir_(std::move(dir)) { server_command("start", dir_); }
PostgresServer::~PostgresServer() {
  try {
    server_command("stop", dir_);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more to do at the end
  }
}
void PostgresServer::halt() const { server_command("halt", dir_); }
void PostgresServer::resume() const { server_command("resume", dir_); }

std::string shared_server_dir() { return VELLUMOR_PG_DIR; }

TestDatabase::TestDatabase(std::string server_dir) : server_dir_(std::move(server_dir)) {
  static std::atomic<int> count{0};
  // The process id keeps test processes that share a server apart, and the counter separates
  // databases within one process: process 4321 gets t4321_0, then t4321_1.
  name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(count++);
  password_ = testing_support::read_file(server_dir_ + "/password");
  while (!password_.empty() && password_.back() == '\n') password_.pop_back();
  // A database cannot be created from inside itself, so this short-lived connection goes to the
  // existing "postgres" one.
  Connection admin = connect("host=" + server_dir_ + " user=vellumor dbname=postgres password=" + password_);
  if (!admin.exec("CREATE DATABASE " + name_)) throw std::runtime_error("CREATE DATABASE failed");
}

TestDatabase::~TestDatabase() {
  // Our own session is closed first, then FORCE ends sessions others still hold, which would
  // otherwise make the drop fail.
  connection_.reset();
  auto admin =
      Connection::open("host=" + server_dir_ + " user=vellumor dbname=postgres password=" + password_);
  if (admin) (void)admin->exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

std::string TestDatabase::url() const { return "host=" + server_dir_ + " user=vellumor dbname=" + name_; }

Rows TestDatabase::query(const std::string& sql) {
  if (!connection_ || !connection_->ok()) connection_.emplace(connect(url() + " password=" + password_));
  auto rows = connection_->query(sql);
  // A plain SQL error leaves the connection ok and is thrown below. Only a lost connection leads
  // to a reconnect and one second try.
  if (!rows && !connection_->ok()) {
    // The server was stopped and started again since the last query.
    connection_.emplace(connect(url() + " password=" + password_));
    rows = connection_->query(sql);
  }
  if (!rows) throw std::runtime_error("query failed: " + rows.error().message + "\n" + sql);
  return std::move(*rows);
}

// No row, no column and SQL NULL all come back as "", so a query that must tell them apart has to
// do so in its SQL.
std::string TestDatabase::value(const std::string& sql) {
  Rows rows = query(sql);
  if (rows.empty() || rows[0].empty()) return "";
  return rows[0][0].value_or("");
}

long long TestDatabase::stored_records() {
  // Gives -1 when the table does not exist and 0 when it exists without rows. to_regclass yields
  // NULL for a missing table instead of an error, and coalesce is needed because a sum over no
  // rows is NULL, on which stoll would throw.
  if (value("SELECT to_regclass('vellumor.stream') IS NULL") == "t") return -1;
  return std::stoll(value("SELECT coalesce(sum(records), 0) FROM vellumor.stream"));
}

testing_support::Launch TestDatabase::store(const std::vector<std::string>& args) const {
  testing_support::Launch launch;
  launch.argv = {testing_support::built("tools/vellumor-store/vellumor-store"), "--db", url()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  // url() leaves the password out, so it travels in the environment, where libpq looks for it, and
  // stays off the command line.
  launch.env = {"PGPASSWORD=" + password_};
  return launch;
}

// Builds an SQL expression for a time in milliseconds since the Unix epoch: 1500 gives 1970-01-01
// 00:00:01.5 UTC. The outer parentheses let it stand inside a larger expression.
std::string moment_sql(std::uint64_t ms) {
  return "(to_timestamp(0) + " + std::to_string(ms) + "::bigint * interval '1 millisecond')";
}

}  // namespace vellumor::testing
