#include "stored_problems.hpp"

#include <algorithm>
#include <charconv>

namespace vellumor {
namespace {

std::uint64_t number(const std::optional<std::string>& text) {
  std::uint64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

std::optional<ProblemCode> code_of(std::string_view text) {
  for (std::size_t i = 0; i < kProblemCodeSpellings.size(); ++i) {
    if (kProblemCodeSpellings[i] == text) return static_cast<ProblemCode>(i);
  }
  return std::nullopt;
}

// code, severity, subject, detail, began (ms), ended (ms or NULL)
constexpr std::string_view kColumns =
    "SELECT p.code, p.severity, p.subject, p.detail::text, (extract(epoch FROM p.began) * 1000)::bigint, "
    "(extract(epoch FROM p.ended) * 1000)::bigint FROM ";

Result<std::vector<ProblemInterval>, std::string> intervals_of(Result<Rows, DbError>&& rows) {
  if (!rows) return Unexpected{"the database: " + rows.error().message};
  std::vector<ProblemInterval> intervals;
  for (const Row& row : *rows) {
    const auto code = code_of(row[0].value_or(""));
    const auto severity = parse_severity(row[1].value_or(""));
    // A code of a later version than this view knows: left out rather than misnamed.
    if (!code || !severity) continue;
    ProblemInterval interval{{*code, *severity, row[2].value_or(""), row[3].value_or("{}"), number(row[4])},
                             std::nullopt};
    if (row[5]) interval.ended = number(row[5]);
    intervals.push_back(std::move(interval));
  }
  return intervals;
}

}  // namespace

Result<std::vector<Problem>, std::string> StoredProblems::standing_at(std::uint64_t ms) {
  auto intervals = intervals_of(pool_.run([&](Connection& connection) {
    return connection.query(
        std::string(kColumns) +
            "vellumor.problems_at($1, timestamptz 'epoch' + $2::bigint * interval '1 millisecond') p",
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
        std::string(kColumns) +
            "vellumor.problems p WHERE p.source = $1 AND p.severity = 'error' ORDER BY p.began",
        {source_});
  }));
}

Result<std::optional<std::uint64_t>, std::string> StoredProblems::checked_to() {
  auto rows = pool_.run([&](Connection& connection) {
    return connection.query(
        "SELECT (extract(epoch FROM max(st.checked_to)) * 1000)::bigint FROM vellumor.stream st "
        "JOIN vellumor.source so ON so.id = st.source_id WHERE so.name = $1",
        {source_});
  });
  if (!rows) return Unexpected{"the database: " + rows.error().message};
  if (rows->empty() || !(*rows)[0][0]) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{number((*rows)[0][0])};
}

}  // namespace vellumor
