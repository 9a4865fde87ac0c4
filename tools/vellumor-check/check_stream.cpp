/*
 * Reads a descriptor in chunks and feeds every whole record to the health checker. check_stream
 * owns the loop and the waiting; Reader buffers the bytes, settles the format, cuts out records
 * and fills the shared outcome. On live input that has gone silent, the loop moves the checker's
 * time forward by the clock instead of reading.
 */
#include "check_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "health/live_clock.hpp"
#include "replay/record_reader.hpp"
#include "replay/stream_format.hpp"

namespace vellumor {
namespace {

using Clock = std::chrono::steady_clock;

class Reader {
 public:
  Reader(HealthChecker& checker, const StreamOptions& options, StreamOutcome& outcome)
      : checker_(checker), options_(options), outcome_(outcome) {}

  // Applies every whole record in the bytes read so far; false once done
  // (an error, or a record past `until`).
  bool take(bool at_end) {
    // Tried again with each chunk until the format is settled; meanwhile the bytes just gather in
    // the buffer.
    if (format_ == StreamFormat::Undecided) format_ = detect_format(bytes_, at_end);
    if (format_ == StreamFormat::Undecided) return true;
    while (consumed_ < bytes_.size()) {
      RecordStep step = reader_.read(std::string_view(bytes_).substr(consumed_), format_, at_end);
      // The offset counts from the start of the input: with 70000 bytes dropped, 120 consumed and
      // the fault 5 further on, it is 70125.
      const auto where = [&] {
        return "record " + std::to_string(outcome_.records + 1) + " at byte offset " +
               std::to_string(dropped_ + consumed_ + step.fault_offset) + ": " + step.message;
      };
      switch (step.kind) {
        case RecordStep::NeedMore: compact(); return true;
        case RecordStep::Blank: consumed_ += step.next; continue;
        // A torn record is only a warning and a bad one an error, but both stop the reading.
        case RecordStep::Torn: outcome_.warning = where(); return false;
        case RecordStep::Bad: outcome_.error = where(); return false;
        case RecordStep::Record: break;
      }
      EventRecord& record = *step.record;
      // The record past the limit is neither counted nor applied, and stopping here is no error.
      if (options_.until && record.ts > *options_.until) return false;
      ++outcome_.records;
      if (!outcome_.first_ts) outcome_.first_ts = record.ts;
      outcome_.last_ts = record.ts;
      last_arrival_ = Clock::now();
      checker_.apply(std::move(record));
      consumed_ += step.next;
    }
    compact();
    return true;
  }

  std::string& bytes() { return bytes_; }
  [[nodiscard]] Clock::time_point last_arrival() const { return last_arrival_; }

 private:
  // Keeps only the bytes not yet read, so a long live stream costs a record's room.
  void compact() {
    // Erasing moves the remaining bytes, so it waits until 65536 bytes or half the buffer are
    // consumed: 10000 of 70000 stay, 40000 of 70000 go.
    if (consumed_ < (1 << 16) && consumed_ * 2 < bytes_.size()) return;
    bytes_.erase(0, consumed_);
    dropped_ += consumed_;
    consumed_ = 0;
  }

  HealthChecker& checker_;
  const StreamOptions& options_;
  StreamOutcome& outcome_;
  StreamFormat format_ = StreamFormat::Undecided;
  RecordReader reader_;
  std::string bytes_;
  std::size_t consumed_ = 0;
  std::uint64_t dropped_ = 0;
  Clock::time_point last_arrival_;
};

}  // namespace

StreamOutcome check_stream(int fd, HealthChecker& checker, const StreamOptions& options) {
  StreamOutcome outcome;
  Reader reader(checker, options, outcome);
  char chunk[1 << 16];
  for (;;) {
    // Waits only once a record has come, since time is carried on from last_ts.
    if (options.live && outcome.records > 0 && !wait_for_live_input(fd)) {
      const auto silent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reader.last_arrival());
      const auto silent_ms = static_cast<std::uint64_t>(silent.count());
      if (silent_ms > kLiveLagMs) checker.advance_to(live_moment(outcome.last_ts, silent_ms));
      if (options.after_batch && !options.after_batch()) return outcome;
      continue;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      outcome.error = std::string("reading: ") + std::strerror(errno);
      return outcome;
    }
    if (got == 0) {
      // Lets the reader judge an unfinished last record as final rather than ask for more.
      reader.take(true);
      return outcome;
    }
    reader.bytes().append(chunk, static_cast<std::size_t>(got));
    const bool more = reader.take(false);
    // Called before `more` is looked at, so events from the records ahead of a stop or fault still
    // go out.
    if (options.after_batch && !options.after_batch()) return outcome;
    if (!more) return outcome;
  }
}

}  // namespace vellumor
