#include "cycle/record_writer.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "encode/json.hpp"
#include "util/fake_write.hpp"

namespace vellumor {
namespace {

using testing::FakeWrite;
using testing::ScopedFakeWrite;
using testing::WriteStep;

TEST(JsonRecordWriter, OneLinePerRecordInOneWrite) {
  ScopedFakeWrite fake;
  JsonRecordWriter writer(1, &FakeWrite::write);
  ASSERT_TRUE(writer.write({7, TopicRemoved{"/a\nb"}}).has_value());
  ASSERT_TRUE(writer.write({7, Ping{}}).has_value());
  EXPECT_EQ(fake->written,
            "{\"ts\":7,\"type\":\"topic_removed\",\"name\":\"/a\\nb\"}\n{\"ts\":7,\"type\":\"ping\"}\n");
  EXPECT_EQ(fake->calls, 2u);
}

TEST(JsonRecordWriter, LargeRecordsAfterSmallOnes) {
  ScopedFakeWrite fake({{100}, {0, EINTR}});
  JsonRecordWriter writer(1, &FakeWrite::write);
  std::string expected;
  for (std::size_t size : {1u, 5000u, 3u, 2'000'000u, 10u}) {
    EventRecord record{size, TopicRemoved{std::string(size, 'n')}};
    ASSERT_TRUE(writer.write(record).has_value());
    encode_json(record, expected);
    expected += '\n';
  }
  EXPECT_EQ(fake->written, expected);
}

TEST(JsonRecordWriter, WriteErrorIsReturned) {
  ScopedFakeWrite fake({{3}, {0, EPIPE}});
  JsonRecordWriter writer(1, &FakeWrite::write);
  Status<WriteError> status = writer.write({7, Ping{}});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), WriteError{EPIPE});
}

// A write that the agent's stop interrupts: the first call writes half of what
// it is given and then this process gets SIGTERM, as from `kill -TERM` (or a
// systemd stop) while the kernel copies a large record into a file; the rest
// comes through write_all's next call, if the process still lives.
ssize_t write_half_then_terminate(int fd, const void* data, std::size_t size) {
  static bool signalled = false;
  if (signalled) return ::write(fd, data, size);
  signalled = true;
  const ssize_t written = ::write(fd, data, size / 2);
  ::kill(::getpid(), SIGTERM);
  return written;
}

enum class Sink { RegularFile, Pipe };

struct StopCase {
  const char* name;
  Sink sink;
  bool binary;
  bool whole_record;  // what reaches the sink: the whole record, or the half written before the signal
};

class StopDuringWrite : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringWrite, EndsByTheSignalAfterTheRecordOnlyOnAFile) {
  const StopCase& stop = GetParam();
  const EventRecord record{7, TopicRemoved{std::string(3000, 'n')}};
  std::string expected;
  {
    ScopedFakeWrite fake;
    if (stop.binary) {
      ASSERT_TRUE(BinaryRecordWriter(1, &FakeWrite::write).write(record).has_value());
    } else {
      ASSERT_TRUE(JsonRecordWriter(1, &FakeWrite::write).write(record).has_value());
    }
    expected = fake->written;
  }

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int pipe_ends[2] = {-1, -1};
  if (stop.sink == Sink::Pipe) {
    ASSERT_EQ(::pipe(pipe_ends), 0);
  }
  const int sink = stop.sink == Sink::Pipe ? pipe_ends[1] : ::fileno(file);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (stop.binary) {
      (void)BinaryRecordWriter(sink, &write_half_then_terminate).write(record);
    } else {
      (void)JsonRecordWriter(sink, &write_half_then_terminate).write(record);
    }
    ::_exit(0);  // the signal did not end the child: a failure the parent reports
  }

  std::string written;
  char buffer[4096];
  if (stop.sink == Sink::Pipe) {
    ::close(pipe_ends[1]);
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
    ::close(pipe_ends[0]);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (stop.sink == Sink::RegularFile) {
    ::lseek(::fileno(file), 0, SEEK_SET);
    for (ssize_t n; (n = ::read(::fileno(file), buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  }
  std::fclose(file);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(written, stop.whole_record ? expected : expected.substr(0, expected.size() / 2));
}

// A file keeps what was written: the signal waits for the end of the record.
// A pipe's reader sees the writer go; there the signal ends the agent at once,
// even in a write that a stalled reader would never let finish.
INSTANTIATE_TEST_SUITE_P(Sinks, StopDuringWrite,
                         ::testing::Values(StopCase{"json_to_file", Sink::RegularFile, false, true},
                                           StopCase{"binary_to_file", Sink::RegularFile, true, true},
                                           StopCase{"json_to_pipe", Sink::Pipe, false, false},
                                           StopCase{"binary_to_pipe", Sink::Pipe, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vellumor
