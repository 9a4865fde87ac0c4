/*
 * Runs write_all against a scripted write function, then against real descriptors, and checks how
 * its errors are rendered. FakeWrite::write is a static function that finds its script through a
 * shared pointer, so a ScopedFakeWrite must be alive during the call, and one at a time. Tests
 * that pass no function use a real pipe or file descriptor. The error numbers in the expected
 * texts are those of Linux.
 */
#include "util/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "util/fake_write.hpp"

namespace vellumor {
namespace {

using testing::FakeWrite;
using testing::ScopedFakeWrite;
using testing::WriteStep;

struct WriteCase {
  const char* name;
  std::vector<WriteStep> steps;
  bool succeeds;
  int error;            // when it fails
  std::string written;  // what reached the descriptor
};

class WriteAll : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAll, Script) {
  const WriteCase& c = GetParam();
  ScopedFakeWrite fake(c.steps);
  Status<WriteError> status = write_all(1, std::string_view("hello world"), &FakeWrite::write);
  EXPECT_EQ(status.has_value(), c.succeeds);
  if (!c.succeeds) {
    EXPECT_EQ(status.error().code, c.error);
  }
  EXPECT_EQ(fake->written, c.written);
}

// Once a script runs out the fake accepts everything. {1}, {3}, {2} take "hello " in three calls,
// and a fourth takes the other five bytes. EINTR costs a call but no bytes. EBADF ends the write
// as a success with just "he" delivered, whereas EPIPE after five bytes is a failure. Accepting 0
// bytes must fail with code 0 instead of being retried.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAll,
    ::testing::Values(
        WriteCase{"AllAtOnce", {}, true, 0, "hello world"},
        WriteCase{"PartialWritesAreContinued", {{1}, {3}, {2}}, true, 0, "hello world"},
        WriteCase{"InterruptedWriteIsRepeated", {{0, EINTR}, {4}, {0, EINTR}}, true, 0, "hello world"},
        WriteCase{"BrokenPipeFails", {{5}, {0, EPIPE}}, false, EPIPE, "hello"},
        WriteCase{"NoSpaceFails", {{0, ENOSPC}}, false, ENOSPC, ""},
        WriteCase{"ClosedDescriptorCountsAsWritten", {{2}, {0, EBADF}}, true, 0, "he"},
        WriteCase{"NothingAcceptedFails", {{0}}, false, 0, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WriteAll, NothingToWriteMakesNoCall) {
  ScopedFakeWrite fake;
  EXPECT_TRUE(write_all(1, std::string_view(), &FakeWrite::write).has_value());
  EXPECT_EQ(fake->calls, 0u);
}

TEST(WriteAll, BytesOverload) {
  ScopedFakeWrite fake(std::vector<WriteStep>{{2}});
  const std::uint8_t bytes[] = {4, 0, 0, 0, 0xff};
  EXPECT_TRUE(write_all(1, std::span<const std::uint8_t>(bytes), &FakeWrite::write).has_value());
  // The explicit length 5 keeps the zero bytes, at which a plain literal would end. The first call
  // takes two bytes and the second the other three.
  EXPECT_EQ(fake->written, std::string("\x04\0\0\0\xff", 5));
}

TEST(WriteAll, PipeWithoutReaderIsBrokenPipe) {
  // By default SIGPIPE would kill the test process; ignored, it lets the write return EPIPE. The
  // setting stays in force for the rest of the process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  Status<WriteError> status = write_all(fds[1], std::string_view("x\n"));
  ::close(fds[1]);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(to_string(status.error()), R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
}

// The same rule as the scripted EBADF row, here with the error coming from the system.
TEST(WriteAll, DescriptorNotOpenCountsAsWritten) {
  int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);  // now surely not open
  EXPECT_TRUE(write_all(fd, std::string_view("discarded")).has_value());
}

TEST(WriteError, Rendering) {
  EXPECT_EQ(to_string(WriteError{EPIPE}), R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
  EXPECT_EQ(to_string(WriteError{ENOSPC}),
            R"(Os { code: 28, kind: StorageFull, message: "No space left on device" })");
  EXPECT_EQ(to_string(WriteError{EIO}),
            R"(Os { code: 5, kind: Uncategorized, message: "Input/output error" })");
  // Code 0 is no system error but the mark of a write that accepted nothing, so it has its own
  // form without a code.
  EXPECT_EQ(to_string(WriteError{0}),
            R"(Error { kind: WriteZero, message: "failed to write whole buffer" })");
}

TEST(WriteError, KindNames) {
  EXPECT_EQ(os_error_kind(EACCES), "PermissionDenied");
  EXPECT_EQ(os_error_kind(EAGAIN), "WouldBlock");
  EXPECT_EQ(os_error_kind(EDQUOT), "FilesystemQuotaExceeded");
  EXPECT_EQ(os_error_kind(EINVAL), "InvalidInput");
  EXPECT_EQ(os_error_kind(ECONNRESET), "ConnectionReset");
  // A number with no known kind falls back to the same name that EIO gets.
  EXPECT_EQ(os_error_kind(9999), "Uncategorized");
}

}  // namespace
}  // namespace vellumor
