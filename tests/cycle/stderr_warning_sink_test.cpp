#include "cycle/stderr_warning_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vellumor {
namespace {

TEST(StderrWarningSink, WritesTheLineWhole) {
  testing::internal::CaptureStderr();
  StderrWarningSink sink;
  sink.write_line("client /x has multiple types: []\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "client /x has multiple types: []\n");
}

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
