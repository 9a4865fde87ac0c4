// The fatal report put together in a fixed room: whole however long the error, in one write when it
// fits, and the first failed write ends it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "main/fatal.hpp"

namespace vellumor {
namespace {

// Both writers append here and joined() reads it, so it has to be cleared before each report whose
// writes are counted or joined.
std::vector<std::string> g_writes;

// Takes the whole block at once and copies it by pointer and size, since the block handed over
// need not end in a NUL.
ssize_t record_write(int, const void* data, std::size_t size) {
  g_writes.emplace_back(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

// Leaves one entry per attempt, so the number of entries tells how often a write was tried after
// the first refusal.
ssize_t refuse_write(int, const void*, std::size_t) {
  g_writes.emplace_back("refused");
  errno = ENOSPC;
  return -1;
}

std::string joined() {
  std::string all;
  for (const std::string& write : g_writes) all += write;
  return all;
}

TEST(FatalReport, WholeInOneWriteWhenItFitsInManyWhenNot) {
  const SourceLocation where = SourceLocation::current();
  // Longer than the room of 4096 bytes, so the report has to be cut: two full rooms hold 8192
  // bytes and the rest goes into a third write.
  const std::string long_rendering(10000, 'x');
  std::vector<char> room(4096);
  for (const std::string& rendering : {std::string("RCL_RET_ERROR"), long_rendering}) {
    g_writes.clear();
    ASSERT_TRUE(write_fatal_report(2, rendering, where, room, record_write));
    const std::string report = joined();
    EXPECT_EQ(g_writes.size(), rendering.size() < room.size() ? 1u : 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(report.rfind("thread 'main' failed at vellumor-bin/", 0), 0u) << report;
    EXPECT_NE(
        report.find(":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                    ":\nan operation that was expected to succeed returned an error: " + rendering +
                    "\nnote: run the agent under gdb with 'break vellumor::fail' to display a backtrace\n"),
        std::string::npos)
        << report;
    // A room of a few bytes gives the same bytes.
    std::vector<char> small(7);
    g_writes.clear();
    ASSERT_TRUE(write_fatal_report(2, rendering, where, small, record_write));
    EXPECT_EQ(joined(), report);
  }
}

TEST(FatalReport, FirstFailedWriteEndsIt) {
  std::vector<char> room(16);
  g_writes.clear();
  const auto status = write_fatal_report(2, "RCL_RET_ERROR", SourceLocation::current(), room, refuse_write);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), WriteError{ENOSPC});
  // The room of 16 bytes is far too small for the report, so a second entry would appear if
  // writing went on after the failure.
  EXPECT_EQ(g_writes, std::vector<std::string>{"refused"});
}

}  // namespace
}  // namespace vellumor
