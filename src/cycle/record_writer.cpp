/*
 * Encodes event records and writes each one, framing included, with a single write_all call. Both
 * writers build the record in a buffer they keep, pass it through write_record, and then give back
 * a buffer that one large record has blown up.
 */
#include "cycle/record_writer.hpp"

#include <cerrno>
#include <cstring>

#include "cycle/termination_hold.hpp"
#include "encode/json.hpp"
#include "util/buffer_release.hpp"

namespace vellumor {

namespace {

// `bytes` is a std::string or a ByteBuffer, both of which write_all takes.
template <class Bytes>
Status<WriteError> write_record(int fd, const Bytes& bytes, WriteFunction write_fn, bool hold_termination) {
  // Lives until write_all has returned, so a held signal acts only after the record is out.
  const TerminationHold hold(hold_termination);
  return write_all(fd, bytes, write_fn);
}

}  // namespace

JsonRecordWriter::JsonRecordWriter(int fd, WriteFunction write_fn)
    : fd_(fd), write_fn_(write_fn), hold_termination_(is_regular_file(fd)) {
  line_.reserve(128);
}

Status<WriteError> JsonRecordWriter::write(const EventRecord& record) {
  line_.clear();
  encode_json(record, line_);
  line_ += '\n';
  Status<WriteError> written = write_record(fd_, line_, write_fn_, hold_termination_);
  // Releasing may drop the reserve made in the constructor, so it is made again for the next
  // record.
  if (line_.capacity() > kKeptBufferBytes) {
    release_if_grown(line_);
    line_.reserve(128);
  }
  return written;
}

BinaryRecordWriter::BinaryRecordWriter(int fd, WriteFunction write_fn)
    : fd_(fd), write_fn_(write_fn), hold_termination_(is_regular_file(fd)) {}

Status<WriteError> BinaryRecordWriter::write(const EventRecord& record) {
  const std::span<const std::uint8_t> payload = encoder_.encode_binary(record);
  if (payload.size() > UINT32_MAX) return Unexpected{WriteError{EOVERFLOW}};
  const auto length = static_cast<std::uint32_t>(payload.size());
  frame_.resize(4 + payload.size());
  // Lowest byte first: a payload of 300 bytes gets the prefix 44, 1, 0, 0.
  for (std::size_t i = 0; i < 4; ++i) frame_[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::memcpy(frame_.data() + 4, payload.data(), payload.size());
  Status<WriteError> written = write_record(fd_, frame_, write_fn_, hold_termination_);
  release_if_grown(frame_);
  return written;
}

}  // namespace vellumor
