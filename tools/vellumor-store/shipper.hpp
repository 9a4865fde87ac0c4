#pragma once
// Reads the stream and stores it: records cut from the bytes, skipped while
// the database holds them already, batched, and committed one transaction a
// batch with the stream's count of stored records.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "arguments.hpp"
#include "database.hpp"
#include "input_file.hpp"
#include "replay/record_reader.hpp"
#include "replay/recording.hpp"
#include "stream_batch.hpp"
#include "stream_checker.hpp"

namespace vellumor {

struct ShipperTuning {
  // A keyframe once at least 4,096 records, and as many as the graph has entries, have passed: a
  // question reads the keyframe and at most that many records after it. The replay keeps its states
  // four times further apart (it holds them in memory); here a large graph's questions paid for it.
  KeyframeSpacing spacing{4096, 1};
  BatchLimits limits;
  std::chrono::milliseconds poll{200};  // between looks at a followed file that did not grow
};

class Shipper {
 public:
  Shipper(Database& db, const StoreArguments& args, ShipperTuning tuning = {});
  // Stores the whole input (or follows it until killed); the exit status.
  int run();

 private:
  enum class Outcome { Going, Stop };
  int ship(InputFile& input);
  // Cuts and takes every whole record of the buffer; at the end, a record cut short is reported.
  Outcome consume(bool at_end);
  Outcome take(EventRecord&& record, std::uint64_t offset);
  Outcome flush();
  Outcome open_stream(const EventRecord& first);
  void start_file();
  void retain_if_due();
  // Finds the problems of sources stored before they were kept.
  Outcome fill_pending_problems();
  Outcome stop(std::uint64_t offset, const std::string& message);

  Database& db_;
  const StoreArguments& args_;
  ShipperTuning tuning_;

  std::string buffer_;
  std::size_t consumed_ = 0;
  std::uint64_t buffer_offset_ = 0;  // of buffer_[0] in the file
  StreamFormat format_ = StreamFormat::Undecided;
  RecordReader reader_;
  std::uint64_t records_read_ = 0;
  std::optional<StreamBatch> batch_;
  StreamChecker checker_;
  std::chrono::steady_clock::time_point grew_;
  KnownProperties known_properties_;
  std::optional<std::chrono::steady_clock::time_point> retained_;
};

}  // namespace vellumor
