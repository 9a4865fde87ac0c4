/*
 * Runs SQL over a libpq connection and turns results and errors into plain values. A Connection
 * owns its PGconn from open until it is destroyed or moved from. exec and copy finish through
 * drain, which reads every pending result so that the connection can take the next command. query
 * and query_all only prepare parameter pointers, and run_query copies the cells out before the
 * result is freed. Errors from a running command pass through failure, which adds the SQLSTATE and
 * decides whether the error is transient.
 */
#include "pg.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <utility>

namespace vellumor {
namespace {

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultFree>;

// libpq's messages end in a line feed and may span lines.
std::string one_line(const char* text) {
  // Trailing line feeds go first, so they do not turn into spaces at the end; those inside the
  // text then become spaces.
  std::string line = text == nullptr ? std::string() : std::string(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  for (char& c : line) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return line;
}

// An empty state, from an error without a SQLSTATE, gives false, and failure then depends on the
// connection's status alone.
bool transient_state(const std::string& state) {
  // 08: connection exceptions; 53: out of resources (disk full, too many
  // connections); 57P01-57P03: the server shutting down or starting;
  // 40001, 40P01: serialization failure, deadlock.
  return state.starts_with("08") || state.starts_with("53") || state == "57P01" || state == "57P02" ||
         state == "57P03" || state == "40001" || state == "40P01";
}

DbError failure(PGconn* conn, const PGresult* result) {
  DbError error;
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  // The result's own message is preferred because it belongs to the failed statement; the
  // connection's message serves when there is no result or its text is empty.
  error.message = one_line(message != nullptr && *message != '\0' ? message : PQerrorMessage(conn));
  if (result != nullptr) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state != nullptr) error.sqlstate = state;
  }
  // A lost connection makes the error transient whatever the SQLSTATE says.
  error.transient = PQstatus(conn) != CONNECTION_OK || transient_state(error.sqlstate);
  if (error.message.empty()) error.message = "the server closed the connection";
  return error;
}

// Waits for the end of what was sent and collects its results; the first failure wins.
Status<DbError> drain(PGconn* conn) {
  std::optional<DbError> first;
  // Goes on after a failure because libpq accepts no new command until PQgetResult has returned
  // null. A text with several statements yields a result for each one that ran.
  while (PGresult* raw = PQgetResult(conn)) {
    ResultHandle result(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY && !first)
      first = failure(conn, raw);
  }
  if (first) return Unexpected{std::move(*first)};
  // The connection can be lost without any failed result to show for it.
  if (PQstatus(conn) != CONNECTION_OK) return Unexpected{failure(conn, nullptr)};
  return {};
}

}  // namespace

// The whole text must be a number, so "12.5" is an error. A column past the end of the row is
// treated like NULL.
Result<std::int64_t, DbError> integer_at(const Row& row, std::size_t column) {
  if (column >= row.size() || !row[column])
    return Unexpected{DbError{"the database answered NULL where a number was due", "", false}};
  const std::string& text = *row[column];
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty())
    return Unexpected{DbError{"the database answered '" + text + "' where a number was due", "", false}};
  return value;
}

Result<Connection, DbError> Connection::open(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (conn == nullptr) return Unexpected{DbError{"out of memory", "", true}};
  if (PQstatus(conn) != CONNECTION_OK) {
    // libpq returns a handle even when connecting fails, and it must still be finished. The
    // message lives in that handle, so it is copied first. The error is marked transient whatever
    // the cause.
    DbError error{one_line(PQerrorMessage(conn)), "", true};
    PQfinish(conn);
    return Unexpected{std::move(error)};
  }
  // Quiet: NOTICEs (such as "relation already exists, skipping") are not for the store's reader.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return Connection(conn);
}

// The source is left with a null handle, which its destructor skips.
Connection::Connection(Connection&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, moving an object onto itself would close the connection and keep the
  // dangling pointer.
  if (this != &other) {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

// PQstatus gives the last state libpq noticed and asks the server nothing, so a connection that
// has just dropped can still look fine.
bool Connection::ok() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

Status<DbError> Connection::exec(const std::string& sql) {
  if (PQsendQuery(conn_, sql.c_str()) == 0) return Unexpected{failure(conn_, nullptr)};
  return drain(conn_);
}

Result<Rows, DbError> Connection::query(const std::string& sql,
                                        std::initializer_list<std::optional<std::string_view>> params) {
  // The texts first, then pointers into them: the vector holding them no longer moves.
  std::vector<std::string> texts;
  texts.reserve(params.size());
  // A null parameter gets an empty placeholder so that both loops use the same index.
  for (const auto& param : params) texts.emplace_back(param.value_or(std::string_view()));
  std::vector<const char*> values;
  std::size_t i = 0;
  for (const auto& param : params) {
    // A null pointer sends SQL NULL, while a pointer to an empty text sends an empty string.
    values.push_back(param ? texts[i].c_str() : nullptr);
    ++i;
  }
  return run_query(sql, values);
}

// Has no way to pass NULL. The pointers refer to the caller's strings, which outlive the call.
Result<Rows, DbError> Connection::query_all(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& param : params) values.push_back(param.c_str());
  return run_query(sql, values);
}

Result<Rows, DbError> Connection::run_query(const std::string& sql, const std::vector<const char*>& values) {
  // The server infers the parameter types, and values travel as text both ways. This form of call
  // allows one statement only.
  ResultHandle result(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  // A null result also reads as a failed status, so it needs no test of its own.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    return Unexpected{failure(conn_, result.get())};
  Rows rows(static_cast<std::size_t>(PQntuples(result.get())));
  const int columns = PQnfields(result.get());
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    Row& row = rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue gives an empty string for NULL, so only this check keeps the two apart.
      if (PQgetisnull(result.get(), r, c) != 0) {
        row.emplace_back();
      } else {
        row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                     static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
      }
    }
  }
  return rows;
}

// The statement must start a COPY from standard input, and data must already be in the format it
// names.
Status<DbError> Connection::copy(const std::string& copy_statement, std::string_view data) {
  ResultHandle start(PQexec(conn_, copy_statement.c_str()));
  if (PQresultStatus(start.get()) != PGRES_COPY_IN) return Unexpected{failure(conn_, start.get())};
  constexpr std::size_t kPiece = 1 << 20;
  // PQputCopyData takes its length as an int, so the data goes in pieces: 2.5 MiB makes three.
  // Pieces may end in the middle of a row.
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::string_view piece = data.substr(at, kPiece);
    if (PQputCopyData(conn_, piece.data(), static_cast<int>(piece.size())) != 1) break;
  }
  // The null message ends the copy normally; a text here would make the server abort it.
  if (PQputCopyEnd(conn_, nullptr) != 1) return Unexpected{failure(conn_, nullptr)};
  // The server reports the outcome, including rows it rejects, after the data has ended, so
  // success is known only here.
  return drain(conn_);
}

}  // namespace vellumor
