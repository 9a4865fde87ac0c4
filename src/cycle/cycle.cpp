#include "cycle/cycle.hpp"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <utility>
#include <vector>

#include "cycle/cycle_time.hpp"
#include "cycle/record_writer.hpp"
#include "cycle/stderr_warning_sink.hpp"
#include "diff/diff.hpp"
#include "sample/sampler.hpp"

namespace vellumor {

namespace {

// A graph that shrank leaves freed blocks spread over the allocator's arenas
// (ours and the DDS threads'), which glibc keeps unless asked. Only after a
// change, so a quiet graph costs nothing: after a peer with 5,000 endpoints
// left, the agent held 28 MiB without this, 11 MiB with it.
void give_back_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

template <class Error>
Failure failure_of(const Error& error) {
  return Failure{to_string(error), std::nullopt};
}

// The one loop; every failure leaves it as a value.
template <class RecordWriter>
Failure cycle_until_failure(const GraphQueries& graph, Pause pause, RecordWriter& writer) {
  StderrWarningSink warnings;
  GraphSnapshot previous;
  for (;;) {
    auto current = sample_graph(graph, warnings);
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
    if (!events.empty()) give_back_freed_memory();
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
