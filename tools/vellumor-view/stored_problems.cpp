/*
 * Reads one source's problems from the database and turns rows into intervals. Both problem
 * queries share one column list, and intervals_of reads its columns by position. Each call runs
 * its query through the pool and keeps nothing afterwards, so an answer is as fresh as the
 * database. Failures come back as text for the caller to show.
 */
#include "stored_problems.hpp"

#include <algorithm>

#include "sql_time.hpp"

namespace vellumor {
namespace {

// code, severity, subject, detail, began (ms), ended (ms or NULL)
std::string select_problems() {
  // The order here must match the indexes in intervals_of, and whatever follows FROM must be given
  // the alias p.
  return "SELECT p.code, p.severity, p.subject, p.detail::text, " + ms_from_timestamptz("p.began") + ", " +
         ms_from_timestamptz("p.ended") + " FROM ";
}

// A moment read from `column` of `row`: milliseconds since the epoch.
Result<std::uint64_t, std::string> moment_at(const Row& row, std::size_t column) {
  auto ms = integer_at(row, column);
  // Fails on a missing or negative value, as a cast of -1 would give a moment in the far future.
  if (!ms || *ms < 0) return Unexpected{std::string("the database: a stored problem without its moment")};
  return static_cast<std::uint64_t>(*ms);
}

Result<std::vector<ProblemInterval>, std::string> intervals_of(Result<Rows, DbError>&& rows) {
  // A failed query or a bad moment fails the whole answer, while an unknown code or severity drops
  // only its own row.
  if (!rows) return Unexpected{"the database: " + rows.error().message};
  std::vector<ProblemInterval> intervals;
  for (const Row& row : *rows) {
    const auto code = parse_problem_code(row[0].value_or(""));
    const auto severity = parse_severity(row[1].value_or(""));
    // A code of a later version than this view knows: left out rather than misnamed.
    if (!code || !severity) continue;
    const auto began = moment_at(row, 4);
    if (!began) return Unexpected{began.error()};
    ProblemInterval interval{{*code, *severity, row[2].value_or(""), row[3].value_or("{}"), *began},
                             std::nullopt};
    // NULL means the problem still stands, so `ended` stays empty.
    if (row[5]) {
      const auto ended = moment_at(row, 5);
      if (!ended) return Unexpected{ended.error()};
      interval.ended = *ended;
    }
    intervals.push_back(std::move(interval));
  }
  return intervals;
}

}  // namespace

Result<std::vector<Problem>, std::string> StoredProblems::standing_at(std::uint64_t ms) {
  auto intervals = intervals_of(pool_.run([&](Connection& connection) {
    // Parameters travel as text: $1 is the source's name and $2 the moment in milliseconds, which
    // the SQL turns into a timestamp.
    return connection.query(
        select_problems() + "vellumor.problems_at($1, " + timestamptz_from_ms("$2") + ") p",
        {source_, std::to_string(ms)});
  }));
  if (!intervals) return Unexpected{intervals.error()};
  std::vector<Problem> problems;
  for (ProblemInterval& interval : *intervals) problems.push_back(std::move(interval.problem));
  // In the order every answer lists them (the database's collation may order subjects otherwise).
  std::sort(problems.begin(), problems.end(), listed_before);
  return problems;
}

Result<std::vector<ProblemInterval>, std::string> StoredProblems::errors() {
  return intervals_of(pool_.run([&](Connection& connection) {
    return connection.query(
        select_problems() +
            "vellumor.problems p WHERE p.source = $1 AND p.severity = 'error' ORDER BY p.began",
        {source_});
  }));
}

Result<std::optional<std::uint64_t>, std::string> StoredProblems::checked_to() {
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query(
        "SELECT " + ms_from_timestamptz("max(st.checked_to)") +
            " FROM vellumor.stream st JOIN vellumor.source so ON so.id = st.source_id WHERE so.name = $1",
        {source_});
  });
  if (!rows) return Unexpected{"the database: " + rows.error().message};
  // max() without grouping yields a row even when nothing matches, with NULL in it, so the NULL
  // test is what catches a source not checked yet. With several streams the furthest moment
  // counts.
  if (rows->empty() || !(*rows)[0][0]) return std::optional<std::uint64_t>{};
  const auto ms = moment_at((*rows)[0], 0);
  if (!ms) return Unexpected{ms.error()};
  return std::optional<std::uint64_t>{*ms};
}

}  // namespace vellumor
