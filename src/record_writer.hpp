#pragma once
// Writes event records with their framing on a file descriptor.

#include <string>

#include "diff/event.hpp"
#include "output.hpp"

namespace vellumor {

// One JSON line per record, written whole in one go (text and line feed), so a
// reader never sees half a line. The line buffer is kept from record to record.
class JsonRecordWriter {
 public:
  explicit JsonRecordWriter(int fd, WriteFunction write_fn = nullptr);

  Status<WriteError> write(const EventRecord& record);

 private:
  int fd_;
  WriteFunction write_fn_;
  std::string line_;
};

}  // namespace vellumor
