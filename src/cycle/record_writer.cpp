#include "cycle/record_writer.hpp"

#include <cerrno>
#include <cstring>

#include "encode/json.hpp"

namespace vellumor {

namespace {

// A buffer that one very large record grew beyond this is given back.
constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;

}  // namespace

JsonRecordWriter::JsonRecordWriter(int fd, WriteFunction write_fn) : fd_(fd), write_fn_(write_fn) {
  line_.reserve(128);
}

Status<WriteError> JsonRecordWriter::write(const EventRecord& record) {
  line_.clear();
  encode_json(record, line_);
  line_ += '\n';
  Status<WriteError> written = write_all(fd_, line_, write_fn_);
  if (line_.capacity() > kKeptLineCapacity) {
    line_ = std::string();
    line_.reserve(128);
  }
  return written;
}

BinaryRecordWriter::BinaryRecordWriter(int fd, WriteFunction write_fn) : fd_(fd), write_fn_(write_fn) {}

Status<WriteError> BinaryRecordWriter::write(const EventRecord& record) {
  const std::span<const std::uint8_t> payload = encoder_.encode_binary(record);
  if (payload.size() > UINT32_MAX) return Unexpected{WriteError{EOVERFLOW}};
  const auto length = static_cast<std::uint32_t>(payload.size());
  frame_.resize(4 + payload.size());
  for (int i = 0; i < 4; ++i) frame_[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::memcpy(frame_.data() + 4, payload.data(), payload.size());
  return write_all(fd_, frame_, write_fn_);
}

}  // namespace vellumor
