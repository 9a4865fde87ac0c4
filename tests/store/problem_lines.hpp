#pragma once
// Problems as lines to compare, from vellumor-check --events and from what a
// store kept in vellumor.problems: the store's tests and vellumor-check --db's
// hold the two to each other.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "postgres.hpp"

namespace vellumor::testing {

using Problems = std::multiset<std::string>;

// One problem as a line to compare: code, severity, subject, began, ended ("-" while it stands), detail.
inline std::string problem_line(const std::string& code, const std::string& severity,
                                const std::string& subject, const std::string& began,
                                const std::string& ended, const nlohmann::json& detail) {
  return code + " " + severity + " " + subject + " " + began + " " + ended + " " + detail.dump();
}

// vellumor-check --events lines, each beginning paired with its end.
inline Problems problems_of_events(const std::string& events) {
  std::map<std::string, nlohmann::json> standing;  // by code, subject and beginning
  Problems problems;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    const std::string began = event["event"] == "end" ? event["began"].dump() : event["ts"].dump();
    const std::string key =
        event["code"].get<std::string>() + " " + event["subject"].get<std::string>() + " " + began;
    if (event["event"] == "begin") {
      EXPECT_TRUE(standing.emplace(key, event).second) << line;
      continue;
    }
    const auto begun = standing.find(key);
    if (begun == standing.end()) {
      ADD_FAILURE() << "an end without its beginning: " << line;
      continue;
    }
    problems.insert(problem_line(event["code"].get<std::string>(), event["severity"].get<std::string>(),
                                 event["subject"].get<std::string>(), began, event["ts"].dump(),
                                 begun->second["detail"]));
    standing.erase(begun);
  }
  for (const auto& [key, event] : standing) {
    problems.insert(problem_line(event["code"].get<std::string>(), event["severity"].get<std::string>(),
                                 event["subject"].get<std::string>(), event["ts"].dump(), "-",
                                 event["detail"]));
  }
  return problems;
}

// The rows of `from` (vellumor.problems or a call of problems_at) in `db`; `at`: ends left out.
inline Problems stored_in(TestDatabase& db, const std::string& from, bool at = false) {
  Problems problems;
  for (const Row& row :
       db.query("SELECT code, severity, subject, (extract(epoch FROM began) * 1000)::bigint, "
                "(extract(epoch FROM ended) * 1000)::bigint, detail::text FROM " +
                from)) {
    problems.insert(problem_line(*row[0], *row[1], *row[2], *row[3], at ? "-" : row[4].value_or("-"),
                                 nlohmann::json::parse(*row[5])));
  }
  return problems;
}

}  // namespace vellumor::testing
