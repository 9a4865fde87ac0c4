/*
 * Appends one event to the output as a JSON object, without a trailing newline.
 */
#include "health/problem_json.hpp"

#include "encode/json.hpp"

namespace vellumor {

void encode_problem_event(const ProblemEvent& event, std::string& out) {
  const Problem& problem = event.problem;
  out += "{\"ts\":" + std::to_string(event.ts());
  out += event.ended ? ",\"event\":\"end\"" : ",\"event\":\"begin\"";
  out += ",\"code\":\"" + std::string(spelling(problem.code)) + '"';
  out += ",\"severity\":\"" + std::string(spelling(problem.severity)) + '"';
  out += ",\"subject\":";
  encode_json_string(problem.subject, out);
  // Only an end needs this: for a beginning, ts is already that moment.
  if (event.ended) out += ",\"began\":" + std::to_string(problem.began);
  out += ",\"detail\":";
  // Appended unescaped because it is already JSON.
  out += problem.detail;
  out += '}';
}

}  // namespace vellumor
