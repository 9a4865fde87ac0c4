#pragma once
// The schema's SQL (generated from schema/ by CMake).

#include <array>
#include <string_view>

#include "schema_version.hpp"

namespace vellumor {

// kSchemaSteps[N - 1]: what version N changes in the tables.
extern const std::array<std::string_view, kSchemaVersion> kSchemaSteps;
// Before the steps of an upgrade: the old functions, types and views dropped, their grants kept.
extern const std::string_view kSchemaBefore;
// After them: this version's functions, types and views.
extern const std::string_view kSchemaFunctions;
// Last: the grants kept given again.
extern const std::string_view kSchemaAfter;

}  // namespace vellumor
