#pragma once
// The schema's versions as SQL (generated from schema-N.sql by CMake).

#include <string_view>

namespace vellumor {

extern const std::string_view kSchemaSql1;
extern const std::string_view kSchemaSql2;
extern const std::string_view kSchemaSql3;

}  // namespace vellumor
