#pragma once
// Writes event records with their framing on a file descriptor.

#include <string>

#include "diff/event.hpp"
#include "encode/binary_encoder.hpp"
#include "util/write_all.hpp"

namespace vellumor {

// One JSON line per record, written whole in one go (text and line feed), so a
// reader never sees half a line. The line buffer is kept from record to record.
// On a regular file, a terminating signal waits for the end of the record
// (termination_hold.hpp), so a stopped agent leaves no cut line in its file.
class JsonRecordWriter {
 public:
  explicit JsonRecordWriter(int fd, WriteFunction write_fn = nullptr);

  Status<WriteError> write(const EventRecord& record);

 private:
  int fd_;
  WriteFunction write_fn_;
  bool hold_termination_;
  std::string line_;
};

// One binary record per call: its 4-byte little-endian length and its bytes,
// written in one go like a JSON line, and like it never cut by a terminating
// signal on a regular file. One encoder serves the whole run.
class BinaryRecordWriter {
 public:
  explicit BinaryRecordWriter(int fd, WriteFunction write_fn = nullptr);

  // A record too large for its 4-byte length fails with EOVERFLOW rather than
  // put a wrong length on the stream.
  Status<WriteError> write(const EventRecord& record);

 private:
  int fd_;
  WriteFunction write_fn_;
  bool hold_termination_;
  BinaryEncoder encoder_;
  ByteBuffer frame_;
};

}  // namespace vellumor
