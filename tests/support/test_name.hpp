#pragma once
// Readable names for the rows of table-driven tests.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace vellumor::testing_support {

// The words of `what` run together, each capitalised: "a b-c" -> "ABC".
inline std::string test_name(std::string_view what) {
  std::string name;
  bool upper = true;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

// For INSTANTIATE_TEST_SUITE_P over rows that have a `what`.
struct NameFromWhat {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return test_name(row.param.what);
  }
};

}  // namespace vellumor::testing_support
