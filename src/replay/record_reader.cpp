/*
 * Reads the record at the front of a byte view and reports it as a RecordStep, leaving the caller
 * to advance by `next`. JSON records end at a line feed; binary ones follow a 4-byte little-endian
 * length. Incomplete input gives NeedMore, so the caller can offer the same bytes again with more
 * behind them, unless `at_end` is set. The decoded record stays in the reader, which is why one
 * reader serves one record at a time.
 */
#include "replay/record_reader.hpp"

#include <algorithm>
#include <span>

#include "replay/json_record.hpp"

namespace vellumor {
namespace {

// True for empty text as well. Counting '\r' makes a bare CRLF line blank.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Bytes 01 02 00 00 give 0x201 = 513. The cast to unsigned char stops a byte of 0x80 or above from
// sign-extending over the higher bits.
std::uint32_t little_endian_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

RecordStep RecordReader::read(std::string_view bytes, StreamFormat format, bool at_end) {
  if (format == StreamFormat::JsonLines) return read_json_line(bytes, at_end);
  if (format == StreamFormat::Binary) return read_binary(bytes, at_end);
  // While the format is undecided the default step stands: NeedMore, with nothing taken.
  return {};
}

RecordStep RecordReader::read_json_line(std::string_view bytes, bool at_end) {
  RecordStep step;
  const std::size_t line_feed = bytes.find('\n');
  if (line_feed == std::string_view::npos && !at_end) return step;
  // With no line feed the count is npos, so the text is all that is left.
  const std::string_view text = bytes.substr(0, line_feed);
  step.next = line_feed == std::string_view::npos ? bytes.size() : line_feed + 1;
  if (blank(text)) {
    // No bytes at all is not a blank line: reporting Blank there would take zero bytes and give
    // the caller no progress.
    step.kind = bytes.empty() ? RecordStep::NeedMore : RecordStep::Blank;
    return step;
  }
  auto record = parse_json_record(text);
  if (record) {
    step.kind = RecordStep::Record;
    // The record moves into the reader because `record` dies on return, while step.record must
    // outlive it.
    json_ = std::move(*record);
    step.record = &json_;
    return step;
  }
  // A last line without its line feed that does not parse was cut mid-write.
  const bool torn = line_feed == std::string_view::npos;
  step.kind = torn ? RecordStep::Torn : RecordStep::Bad;
  step.fault_offset = torn ? 0 : record.error().offset;
  step.message =
      torn ? "the stream ends inside a line (" + std::to_string(text.size()) + " bytes without a line feed)"
           : record.error().message;
  return step;
}

RecordStep RecordReader::read_binary(std::string_view bytes, bool at_end) {
  RecordStep step;
  if (bytes.size() < 4) {
    // A stream that ends exactly between two records is not torn, so zero bytes stay NeedMore.
    if (at_end && !bytes.empty()) {
      step.kind = RecordStep::Torn;
      step.message =
          "the stream ends inside the 4-byte length (" + std::to_string(bytes.size()) + " of 4 bytes)";
    }
    return step;
  }
  const std::uint32_t length = little_endian_u32(bytes.data());
  // Subtracting from the size, at least 4 here, avoids the 32-bit wrap that 4 + length could meet.
  if (bytes.size() - 4 < length) {
    if (at_end) {
      step.kind = RecordStep::Torn;
      step.message = "the length says " + std::to_string(length) + " bytes but the stream ends after " +
                     std::to_string(bytes.size() - 4);
    }
    return step;
  }
  // Widened before use as a byte count: a length of 123 takes 127 bytes.
  step.next = 4 + std::size_t{length};
  auto record = binary_.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, length));
  if (!record) {
    step.kind = RecordStep::Bad;
    // The decoder counts from the record's body, so the four length bytes are added.
    step.fault_offset = 4 + record.error().offset;
    step.message = record.error().message;
    return step;
  }
  step.kind = RecordStep::Record;
  step.record = *record;
  return step;
}

}  // namespace vellumor
