#pragma once
// The vellumor schema in the database: made by the first store that connects,
// and brought up to this store's version by a newer one.

#include "pg.hpp"

namespace vellumor {

// The version of the schema this store writes.
inline constexpr int kSchemaVersion = 3;

// Makes the schema or applies the versions it lacks up to `version` (the
// tests stop at an older one), each in one transaction. Fails when the
// database's schema is newer than this store knows.
Status<DbError> ensure_schema(Connection& connection, int version = kSchemaVersion);

}  // namespace vellumor
