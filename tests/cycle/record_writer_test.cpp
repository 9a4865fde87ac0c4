#include "cycle/record_writer.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumor
