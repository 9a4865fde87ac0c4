/*
 * Checks that names with exactly one type survive the reduction while the others become warning
 * lines, and that the stderr sink writes a line unchanged or ends the process. A RecordingSink
 * collects the warnings for comparison.
 */
#include "graph/type_reduction.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graph/recording_sink.hpp"

namespace vellumor {
namespace {

using testing_support::RecordingSink;

// Covers one, two and zero types; an empty list is warned about too. /two is expected before
// /none, the order of insertion and not of the alphabet.
TEST(TypeReduction, KeepsSingleTypesAndWarnsOfTheRestInOrder) {
  NamesAndTypes found;
  found.insert_or_assign("/one", {"pkg/msg/One"});
  found.insert_or_assign("/two", {"pkg/msg/A", "pkg/msg/B"});
  found.insert_or_assign("/none", {});
  found.insert_or_assign("/also_one", {"pkg/msg/Also"});
  RecordingSink sink;

  // The label's trailing space separates it from the name in the warning.
  NameTypeMap reduced = reduce_to_single_types(std::move(found), "subscriber ", sink);

  NameTypeMap expected;
  expected.insert_or_assign("/one", "pkg/msg/One");
  expected.insert_or_assign("/also_one", "pkg/msg/Also");
  EXPECT_EQ(reduced, expected);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "subscriber /two has multiple types: [\"pkg/msg/A\", \"pkg/msg/B\"]\n",
                            "subscriber /none has multiple types: []\n",
                        }));
}

TEST(StderrWarningSink, WritesTheLineWhole) {
  testing::internal::CaptureStderr();
  StderrWarningSink sink;
  sink.write_line("client /x has multiple types: []\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "client /x has multiple types: []\n");
}

// Opening /dev/full succeeds but writing to it fails. The redirection happens inside the
// death-test statement, so the parent keeps its stderr.
TEST(StderrWarningSinkDeathTest, FailedWriteEndsTheAgent) {
  // The report itself cannot reach a broken stderr; the exit status shows it.
  EXPECT_EXIT(
      {
        int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDERR_FILENO);
        StderrWarningSink sink;
        sink.write_line("publisher /x has multiple types: []\n");
      },
      testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace vellumor
