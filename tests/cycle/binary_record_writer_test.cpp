#include <gtest/gtest.h>

#include "cycle/record_writer.hpp"
#include "encode/binary_hex.hpp"
#include "util/fake_write.hpp"

namespace vellumor {
namespace {

using testing::hex;
using testing::ScopedFakeWrite;
using testing::to_hex;

std::string bytes_written(const std::string& written) {
  return to_hex(std::vector<std::uint8_t>(written.begin(), written.end()));
}

// The length is four bytes, lowest first, and does not count itself: 13 00 00 00 is 19, the number
// of bytes after it. Two calls for two records show that length and body go out together.
TEST(BinaryRecordWriter, EachRecordIsItsLengthThenItsBytesInOneWrite) {
  ScopedFakeWrite fake;
  BinaryRecordWriter writer(1, &testing::FakeWrite::write);
  ASSERT_TRUE(writer.write({0, Ping{}}).has_value());
  ASSERT_TRUE(writer.write({1718000000123, TopicRemoved{"/chatter"}}).has_value());
  EXPECT_EQ(bytes_written(fake->written),
            to_hex(hex("03 00 00 00 06 00 00"
                       "13 00 00 00 00 7B 9C C7 00 90 01 00 00 04 08 2F 63 68 61 74 74 65 72")));
  EXPECT_EQ(fake->calls, 2u);
}

TEST(BinaryRecordWriter, PartialAndInterruptedWritesAreCarriedOn) {
  ScopedFakeWrite fake({{2}, {0, EINTR}, {3}});
  BinaryRecordWriter writer(1, &testing::FakeWrite::write);
  // Long enough that the length needs a third byte: 79 11 01 00 is 70009, the 70000 characters and
  // 9 bytes before them.
  const std::string name(70000, 'x');
  ASSERT_TRUE(writer.write({5, TopicRemoved{name}}).has_value());
  // Four length bytes, nine bytes of the record and the first two x. The first cut, after 2 bytes,
  // falls inside the length, so a restart from the beginning would show here.
  const std::string head = bytes_written(fake->written.substr(0, 15));
  EXPECT_EQ(head, to_hex(hex("79 11 01 00 06 05 04 FF 02 70 11 01 00 78 78")));
  EXPECT_EQ(fake->written.size(), 4 + 9 + 70000u);
}

// Unlike EINTR above, EPIPE is not retried; its errno value reaches the caller unchanged.
TEST(BinaryRecordWriter, WriteErrorIsReturned) {
  ScopedFakeWrite fake({{0, EPIPE}});
  BinaryRecordWriter writer(1, &testing::FakeWrite::write);
  const Status<WriteError> status = writer.write({7, Ping{}});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), WriteError{EPIPE});
}

}  // namespace
}  // namespace vellumor
