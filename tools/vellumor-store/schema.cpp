/*
 * Brings the vellumor schema in the database up to kSchemaVersion. ensure_schema takes an advisory
 * lock, and upgrade reads the recorded version, joins the missing steps into one script and hands
 * it to in_transaction. The script also records the new version, so tables and version number
 * change together or not at all.
 */
#include "schema.hpp"

#include <string>
#include <string_view>

#include "schema_sql.hpp"

namespace vellumor {
namespace {

// Serialises stores that start together against the same database.
constexpr std::string_view kLock = "SELECT pg_advisory_lock(hashtext('vellumor schema'))";
// Hashes the same text as kLock: an advisory lock is released by its key.
constexpr std::string_view kUnlock = "SELECT pg_advisory_unlock(hashtext('vellumor schema'))";

Result<int, DbError> current_version(Connection& connection) {
  // Looked at before anything is made: making needs CREATE on the database, which a store's role
  // need not have once the schema is there.
  auto found = connection.query("SELECT to_regclass('vellumor.schema_version') IS NOT NULL");
  if (!found) return Unexpected{found.error()};
  if (found->empty() || (*found)[0][0] != "t") {
    if (auto made =
            connection.exec("CREATE SCHEMA IF NOT EXISTS vellumor;"
                            "CREATE TABLE IF NOT EXISTS vellumor.schema_version (version integer NOT NULL)");
        !made) {
      return Unexpected{made.error()};
    }
    // The new table holds no row yet; 0 makes upgrade apply the steps from the first one on.
    return 0;
  }
  auto rows = connection.query("SELECT max(version) FROM vellumor.schema_version");
  if (!rows) return Unexpected{rows.error()};
  // max() over an empty table gives one NULL row. That is the state after the table was made but
  // the upgrade that followed rolled back.
  if (rows->empty() || !(*rows)[0][0]) return 0;
  auto version = integer_at((*rows)[0], 0);
  if (!version) return Unexpected{version.error()};
  return static_cast<int>(*version);
}

Status<DbError> in_transaction(Connection& connection, const std::string& sql) {
  // One text for the whole script: the first statement that fails keeps COMMIT from being reached,
  // and the ROLLBACK below ends the transaction left open.
  if (auto applied = connection.exec("BEGIN;" + sql + ";COMMIT"); !applied) {
    (void)connection.exec("ROLLBACK");
    return applied;
  }
  return {};
}

Status<DbError> upgrade(Connection& connection) {
  auto version = current_version(connection);
  if (!version) return Unexpected{version.error()};
  if (*version > kSchemaVersion) {
    return Unexpected{DbError{"the database's vellumor schema is version " + std::to_string(*version) +
                                  ", newer than this vellumor-store knows (" +
                                  std::to_string(kSchemaVersion) + "): use a newer vellumor-store",
                              "", false}};
  }
  if (*version == kSchemaVersion) return {};
  std::string sql(kSchemaBefore);
  // With the database at version 2 and kSchemaVersion 4, next runs over 3 and 4 and takes elements
  // 2 and 3.
  for (int next = *version + 1; next <= kSchemaVersion; ++next) {
    sql += ';';
    sql += kSchemaSteps[static_cast<std::size_t>(next - 1)];
  }
  sql += ';';
  sql += kSchemaFunctions;
  sql += ';';
  sql += kSchemaAfter;
  sql += ";DELETE FROM vellumor.schema_version;INSERT INTO vellumor.schema_version VALUES (" +
         std::to_string(kSchemaVersion) + ")";
  return in_transaction(connection, sql);
}

}  // namespace

Status<DbError> ensure_schema(Connection& connection) {
  if (auto locked = connection.query(std::string(kLock)); !locked) return Unexpected{locked.error()};
  auto upgraded = upgrade(connection);
  (void)connection.query(std::string(kUnlock));
  // The result was held back until after the unlock, so a failed upgrade releases the lock too;
  // the end of a transaction does not release a session's advisory lock.
  return upgraded;
}

Status<DbError> remake_functions(Connection& connection) {
  return in_transaction(connection, std::string(kSchemaBefore) + ";" + std::string(kSchemaFunctions) + ";" +
                                        std::string(kSchemaAfter));
}

}  // namespace vellumor
