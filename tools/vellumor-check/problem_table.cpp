/*
 * Lays the problems out as fixed-width text, one row per problem in the order given, while
 * tallying severities for the closing count. The last column of a row comes from
 * problem_message(), which cuts the sentence out of the detail's JSON without a parser.
 */
#include "problem_table.hpp"

#include <array>
#include <string_view>

#include "health/problem_text.hpp"

namespace vellumor {

std::string problem_message(const Problem& problem) {
  // The detail begins {"message":"...": its string is JSON-escaped, control
  // bytes included, so what remains escaped is safe on a terminal.
  constexpr std::string_view kStart = "{\"message\":\"";
  const std::string_view detail = problem.detail;
  if (!detail.starts_with(kStart)) return {};
  std::string text;
  for (std::size_t i = kStart.size(); i < detail.size() && detail[i] != '"'; ++i) {
    if (detail[i] == '\\' && i + 1 < detail.size() && (detail[i + 1] == '"' || detail[i + 1] == '\\')) ++i;
    text += detail[i];
  }
  return text;
}

std::string problem_table(const std::vector<Problem>& problems, std::uint64_t at) {
  if (problems.empty()) return "No problem at " + utc_text(at) + ".\n";
  std::string table = "SEVERITY  CODE              SINCE                     WHAT\n";
  std::array<std::size_t, 3> counts{};
  for (const Problem& problem : problems) {
    // The severity's number is the index: 0 info, 1 warning, 2 error.
    ++counts[static_cast<std::size_t>(problem.severity)];
    std::string row(spelling(problem.severity));
    row.resize(10, ' ');
    row += spelling(problem.code);
    // resize() cuts as well as pads, so a code gets exactly 18 columns.
    row.resize(28, ' ');
    row += utc_text(problem.began) + "  " + problem_message(problem) + '\n';
    table += row;
  }
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
  };
  table += count(problems.size(), "problem", "problems") + " at " + utc_text(at) + ": " +
           count(counts[2], "error", "errors") + ", " + count(counts[1], "warning", "warnings") + ", " +
           std::to_string(counts[0]) + " info.\n";
  return table;
}

}  // namespace vellumor
