#pragma once
// The problems standing at a moment, as a table a person reads.

#include <cstdint>
#include <string>
#include <vector>

#include "health/problem.hpp"

namespace vellumor {

// SEVERITY, CODE, SINCE and WHAT (the sentence), worst first, then a count.
std::string problem_table(const std::vector<Problem>& problems, std::uint64_t at);

// The sentence of a problem's detail, as it reads on a terminal.
std::string problem_message(const Problem& problem);

}  // namespace vellumor
