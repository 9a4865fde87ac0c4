/*
 * Checks the lookup of a value by key in "key=value;" text, and that the text written for a
 * participant can be read back.
 */
#include "user_data.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellumor::dds {
namespace {

// An empty value is found as "", unlike a missing key, which gives nullopt; a key must match
// whole, so xenclave is not enclave.
TEST(UserData, FindsValuesAmongPairs) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"enclave=/;", "enclave", "/"},
      {"enclave=/secure/a;", "enclave", "/secure/a"},
      {"typehash=RIHS01_00;enclave=/x;", "enclave", "/x"},
      {"enclave=/y", "enclave", "/y"},  // last pair without its ';'
      {"junk;enclave=;", "enclave", ""},
      {"typehash=RIHS01_00;", "enclave", std::nullopt},
      {"", "enclave", std::nullopt},
      {"xenclave=/;", "enclave", std::nullopt},
  };
  for (const auto& [text, key, value] : cases) EXPECT_EQ(find_user_data_value(text, key), value) << text;
}

TEST(UserData, ParticipantsCarryTheirEnclave) {
  EXPECT_EQ(participant_user_data("/"), "enclave=/;");
  EXPECT_EQ(find_user_data_value(participant_user_data("/a/b"), "enclave"), "/a/b");
}

}  // namespace
}  // namespace vellumor::dds
