#include "cycle/cycle.hpp"

#include <unistd.h>

#include <utility>
#include <vector>

#include "cycle/cycle_time.hpp"
#include "cycle/fatal.hpp"
#include "cycle/record_writer.hpp"
#include "cycle/stderr_warning_sink.hpp"
#include "diff/diff.hpp"
#include "sample/sampler.hpp"

namespace vellumor {

namespace {

template <class Value, class Error>
Value value_or_fail(Result<Value, Error>&& result) {
  if (!result) fail(to_string(result.error()));
  return std::move(result).value();
}

template <class RecordWriter>
[[noreturn]] void cycle_forever(const GraphQueries& graph, Pause pause, RecordWriter& writer) {
  StderrWarningSink warnings;
  GraphSnapshot previous;
  for (;;) {
    GraphSnapshot current = value_or_fail(sample_graph(graph, warnings));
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

void run_cycles(const GraphQueries& graph, std::uint64_t interval_ms, OutputFormat format) {
  const Pause pause = pause_from_interval(interval_ms);
  switch (format) {
    case OutputFormat::Json: {
      JsonRecordWriter writer(STDOUT_FILENO);
      cycle_forever(graph, pause, writer);
    }
    case OutputFormat::Bitcode: {
      BinaryRecordWriter writer(STDOUT_FILENO);
      cycle_forever(graph, pause, writer);
    }
  }
  fail("unknown output format");
}

}  // namespace vellumor
