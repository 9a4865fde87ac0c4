#pragma once
// vellumor-check --db: a source vellumor-store keeps in PostgreSQL, read into
// the health checker stream after stream, in the order they arrived, each
// stream's records in the order they were written.

#include <string>

#include "check_stream.hpp"

namespace vellumor {

// Every record of every stream of `source`; the checker is told where each
// stream after the first begins, and time goes on to where the store's checks
// reached at each stream's end, as vellumor-store's own replay does. A database that cannot be read
// (unreachable, the password refused, no history in it) or an unknown source is the outcome's error, on one
// line, without the password.
StreamOutcome check_db_source(const std::string& url, const std::string& source, HealthChecker& checker,
                              const StreamOptions& options);

}  // namespace vellumor
