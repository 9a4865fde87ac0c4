#pragma once
// The vellumor schema in the database: made by the first store that connects,
// and brought up to this store's version by a newer one.

#include "pg.hpp"
#include "schema_version.hpp"

namespace vellumor {

// Makes the schema or applies the versions it lacks, in one transaction:
// before.sql, the steps of the versions it lacks, functions.sql, after.sql.
// Fails when the database's schema is newer than this store knows. A schema
// at this version is only read, so a role that may not create in the
// database (allow_store) connects.
Status<DbError> ensure_schema(Connection& connection);

// The functions, types and views made again, their grants kept, in one
// transaction, as every upgrade does after its steps.
Status<DbError> remake_functions(Connection& connection);

}  // namespace vellumor
