#pragma once
// What the graph's health checks report: a problem, its code and severity, and
// the moments it begins and ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// Ordered by weight: a filter "at least warning" compares with >=.
enum class Severity : std::uint8_t { Info, Warning, Error };
inline constexpr std::array<std::string_view, 3> kSeveritySpellings = {"info", "warning", "error"};
constexpr std::string_view spelling(Severity severity) {
  return kSeveritySpellings[static_cast<std::size_t>(severity)];
}
std::optional<Severity> parse_severity(std::string_view text);

// Stable codes: readers (alerting, SQL) match on their spelling.
enum class ProblemCode : std::uint8_t {
  QosIncompatible,
  TypeMismatch,
  NearMiss,
  NodeGone,
  NoServer,
  ManyServers,
  Dangling,
};
inline constexpr std::array<std::string_view, 7> kProblemCodeSpellings = {
    "qos_incompatible", "type_mismatch", "near_miss", "node_gone", "no_server", "many_servers", "dangling"};
constexpr std::string_view spelling(ProblemCode code) {
  return kProblemCodeSpellings[static_cast<std::size_t>(code)];
}
std::optional<ProblemCode> parse_problem_code(std::string_view text);

// One thing the graph shows to be wrong. `subject` names what it is about,
// stable for as long as it stands (a topic, a service, an action, a node, or
// two of them: "/scan -> /amcl"); `detail` is a JSON object with the sentence
// a person reads ("message"), the ids of the entries it names ("entities")
// and the values involved.
struct Problem {
  ProblemCode code = ProblemCode::Dangling;
  Severity severity = Severity::Info;
  std::string subject;
  std::string detail;
  std::uint64_t began = 0;  // ms since the Unix epoch
  bool operator==(const Problem&) const = default;
};

// The order problems are listed in: worst first, then by code and subject.
inline bool listed_before(const Problem& a, const Problem& b) {
  if (a.severity != b.severity) return a.severity > b.severity;
  if (a.code != b.code) return a.code < b.code;
  return a.subject < b.subject;
}

// What pairs a problem's beginning with its end: its code and subject.
inline std::string problem_key(ProblemCode code, std::string_view subject) {
  std::string key(spelling(code));
  key += '\t';
  key += subject;
  return key;
}

// A problem began (at problem.began) or ended (at `ended`).
struct ProblemEvent {
  Problem problem;
  std::optional<std::uint64_t> ended;
  [[nodiscard]] std::uint64_t ts() const { return ended ? *ended : problem.began; }
  bool operator==(const ProblemEvent&) const = default;
};

}  // namespace vellumor
