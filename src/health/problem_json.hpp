#pragma once
// A problem's beginning or end as one JSON line, for supervisors and alerting:
// {"ts":...,"event":"begin","code":...,"severity":...,"subject":...,"detail":{...}}
// and, on an end, "event":"end" with "began" before "detail".

#include <string>

#include "health/problem.hpp"

namespace vellumor {

void encode_problem_event(const ProblemEvent& event, std::string& out);

}  // namespace vellumor
