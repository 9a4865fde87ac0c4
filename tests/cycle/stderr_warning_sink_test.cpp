/*
 * Checks that a warning line reaches stderr whole, and that the first write failure is kept as a
 * message and stops further output. One test captures the real stderr; the others script the
 * results of successive write calls.
 */
#include "cycle/stderr_warning_sink.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "util/fake_write.hpp"

namespace vellumor {
namespace {

using testing::ScopedFakeWrite;
using testing::WriteStep;

TEST(StderrWarningSink, WritesTheLineWhole) {
  ::testing::internal::CaptureStderr();
  // The capture redirects the file descriptor, so it also sees output that bypasses stdio.
  StderrWarningSink sink;
  sink.write_line("client /x has multiple types: []\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "client /x has multiple types: []\n");
  EXPECT_FALSE(sink.failure().has_value());
}

TEST(StderrWarningSink, AShortOrInterruptedWriteIsContinued) {
  // Three bytes are taken, then a signal interrupts, then five more are taken; the sink must go on
  // from byte 8 without repeating or losing any.
  ScopedFakeWrite fake({{.accept = 3}, {.error = EINTR}, {.accept = 5}});
  StderrWarningSink sink(testing::FakeWrite::write);
  sink.write_line("service /s has multiple types: []\n");
  EXPECT_EQ(fake->written, "service /s has multiple types: []\n");
  EXPECT_FALSE(sink.failure().has_value());
}

TEST(StderrWarningSink, AFailedWriteIsKeptAndNothingMoreIsWritten) {
  ScopedFakeWrite fake(std::vector<WriteStep>{{.error = ENOSPC}});
  StderrWarningSink sink(testing::FakeWrite::write);
  sink.write_line("publisher /x has multiple types: []\n");
  sink.write_line("publisher /y has multiple types: []\n");
  ASSERT_TRUE(sink.failure().has_value());
  EXPECT_EQ(*sink.failure(), "failed printing to stderr: No space left on device");
  EXPECT_EQ(fake->written, "");
  // The second line is not even tried.
  EXPECT_EQ(fake->calls, 1U);
}

TEST(StderrWarningSink, AWriteThatTakesNothingIsAnIoError) {
  // A write that takes 0 bytes sets no error, and retrying it could loop forever, so it is
  // reported as EIO.
  ScopedFakeWrite fake(std::vector<WriteStep>{{.accept = 0}});
  StderrWarningSink sink(testing::FakeWrite::write);
  sink.write_line("client /c has multiple types: []\n");
  ASSERT_TRUE(sink.failure().has_value());
  EXPECT_EQ(*sink.failure(), "failed printing to stderr: Input/output error");
}

}  // namespace
}  // namespace vellumor
