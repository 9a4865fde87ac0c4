#include "schema.hpp"

#include <array>
#include <string>
#include <string_view>

#include "schema_sql.hpp"

namespace vellumor {
namespace {

// Serialises stores that start together against the same database.
constexpr std::string_view kLock = "SELECT pg_advisory_lock(hashtext('vellumor schema'))";
constexpr std::string_view kUnlock = "SELECT pg_advisory_unlock(hashtext('vellumor schema'))";

Result<int, DbError> current_version(Connection& connection) {
  if (auto made =
          connection.exec("CREATE SCHEMA IF NOT EXISTS vellumor;"
                          "CREATE TABLE IF NOT EXISTS vellumor.schema_version (version integer NOT NULL)");
      !made) {
    return Unexpected{made.error()};
  }
  auto rows = connection.query("SELECT max(version) FROM vellumor.schema_version");
  if (!rows) return Unexpected{rows.error()};
  const auto& value = (*rows)[0][0];
  return value ? std::stoi(*value) : 0;
}

Status<DbError> upgrade(Connection& connection, int target) {
  auto version = current_version(connection);
  if (!version) return Unexpected{version.error()};
  if (*version > kSchemaVersion) {
    return Unexpected{DbError{"the database's vellumor schema is version " + std::to_string(*version) +
                                  ", newer than this vellumor-store knows (" +
                                  std::to_string(kSchemaVersion) + "): use a newer vellumor-store",
                              "", false}};
  }
  const std::array<std::string_view, kSchemaVersion> steps = {kSchemaSql1, kSchemaSql2, kSchemaSql3};
  for (int next = *version + 1; next <= target; ++next) {
    const std::string sql =
        "BEGIN;" + std::string(steps[static_cast<std::size_t>(next - 1)]) +
        ";DELETE FROM vellumor.schema_version;INSERT INTO vellumor.schema_version VALUES (" +
        std::to_string(next) + ");COMMIT";
    if (auto applied = connection.exec(sql); !applied) {
      (void)connection.exec("ROLLBACK");
      return Unexpected{applied.error()};
    }
  }
  return {};
}

}  // namespace

Status<DbError> ensure_schema(Connection& connection, int version) {
  if (auto locked = connection.query(std::string(kLock)); !locked) return Unexpected{locked.error()};
  auto upgraded = upgrade(connection, version);
  (void)connection.query(std::string(kUnlock));
  return upgraded;
}

}  // namespace vellumor
