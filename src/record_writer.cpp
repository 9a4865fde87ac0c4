#include "record_writer.hpp"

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

}  // namespace vellumor
