/*
 * Turns successive graph snapshots into event records on standard output. run_cycles picks the
 * writer for the format and cycle_forever drives it, keeping the snapshot of one turn as the base
 * for the next diff. An error from a sample, a clock reading or a write goes to fail, so the loop
 * does not resume after one.
 */
#include "cycle.hpp"

#include <unistd.h>

#include <utility>
#include <vector>

#include "cycle_time.hpp"
#include "diff/diff.hpp"
#include "fatal.hpp"
#include "graph/sampler.hpp"
#include "record_writer.hpp"

namespace vellumor {

namespace {

template <class Value, class Error>
Value value_or_fail(Result<Value, Error>&& result) {
  if (!result) fail(to_string(result.error()));
  return std::move(result).value();
}

template <class RecordWriter>
[[noreturn]] void cycle_forever(const AgentNode& node, Pause pause, RecordWriter& writer) {
  GraphSnapshot previous;
  for (;;) {
    GraphSnapshot current = value_or_fail(sample_graph(node));
    // Read after the sample is complete; one timestamp for the whole cycle.
    std::uint64_t ts = value_or_fail(read_timestamp());
    std::vector<GraphEvent> events = diff_snapshots(previous, current);
    previous = std::move(current);
    for (GraphEvent& event : events) {
      Status<WriteError> written = writer.write(EventRecord{ts, std::move(event)});
      if (!written) fail(to_string(written.error()));
    }
    sleep_for(pause);
  }
}

}  // namespace

void run_cycles(const AgentNode& node, std::uint64_t interval_ms, OutputFormat format) {
  const Pause pause = pause_from_interval(interval_ms);
  switch (format) {
    case OutputFormat::Json: {
      JsonRecordWriter writer(STDOUT_FILENO);
      cycle_forever(node, pause, writer);
    }
    case OutputFormat::Bitcode: {
      BinaryRecordWriter writer(STDOUT_FILENO);
      cycle_forever(node, pause, writer);
    }
  }
  // Reached only for a value outside the two cases, as each of them ends in a call that does not
  // return.
  fail("unknown output format");
}

}  // namespace vellumor
