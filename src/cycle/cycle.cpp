/*
 * Runs the sampling loop over GraphQueries and hands its first failure back as a value. run_cycles
 * picks the writer for the format; cycle_until_failure then compares each snapshot with the one
 * before, writes a record per event and sleeps. The loop also owns the warning sink and the memory
 * give-back, whose state must last from cycle to cycle.
 */
#include "cycle/cycle.hpp"

#include <unistd.h>

#include <utility>
#include <vector>

#include "cycle/cycle_time.hpp"
#include "cycle/memory_give_back.hpp"
#include "cycle/record_writer.hpp"
#include "cycle/stderr_warning_sink.hpp"
#include "diff/diff.hpp"
#include "sample/sampler.hpp"

namespace vellumor {

namespace {

template <class Error>
Failure failure_of(const Error& error) {
  return Failure{to_string(error), std::nullopt};
}

// The one loop; every failure leaves it as a value.
template <class RecordWriter>
Failure cycle_until_failure(const GraphQueries& graph, Pause pause, RecordWriter& writer) {
  StderrWarningSink warnings;
  GraphSnapshot previous;
  MemoryGiveBack give_back;
  for (;;) {
    auto current = sample_graph(graph, warnings);
    // Checked before the sample's own error, so a failed warning write is the one returned when
    // both occur.
    if (warnings.failure()) return Failure{*warnings.failure(), std::nullopt};
    if (!current) return failure_of(current.error());
    // Read after the sample is complete; one timestamp for the whole cycle.
    auto ts = read_timestamp();
    if (!ts) return failure_of(ts.error());
    std::vector<GraphEvent> events = diff_snapshots(previous, *current);
    previous = std::move(*current);
    for (GraphEvent& event : events) {
      Status<WriteError> written = writer.write(EventRecord{*ts, std::move(event)});
      if (!written) return failure_of(written.error());
    }
    // Moving the events out above leaves the vector's length as it was, so empty() still tells
    // whether the diff found a change.
    give_back.after_cycle(graph_entries(previous), !events.empty());
    sleep_for(pause);
  }
}

}  // namespace

Failure run_cycles(const GraphQueries& graph, std::uint64_t interval_ms, OutputFormat format) {
  const Pause pause = pause_from_interval(interval_ms);
  if (format == OutputFormat::Bitcode) {
    BinaryRecordWriter writer(STDOUT_FILENO);
    return cycle_until_failure(graph, pause, writer);
  }
  JsonRecordWriter writer(STDOUT_FILENO);
  return cycle_until_failure(graph, pause, writer);
}

}  // namespace vellumor
