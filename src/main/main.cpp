// vellumor-bin: joins the ROS 2 graph as its own node and writes every change
// of the graph to standard output.
#include <unistd.h>

#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "cycle/cycle.hpp"
#include "cycle/termination_hold.hpp"
#include "main/fatal.hpp"
#include "main/memory_reserve.hpp"
#include "main/startup.hpp"
#include "ros/agent_node.hpp"

int main(int argc, char** argv) try {
  vellumor::reserve_memory_for_failure();
  vellumor::ignore_broken_pipe();
  vellumor::guard_standard_streams();

  std::vector<std::string_view> args(argv, argv + argc);
  auto parsed = vellumor::parse_command_line(args);
  if (!parsed) {
    const vellumor::CliExit& exit = parsed.error();
    vellumor::write_ignoring_errors(STDOUT_FILENO, exit.out);
    vellumor::write_ignoring_errors(STDERR_FILENO, exit.err);
    return exit.status;
  }

  vellumor::NodePath path = vellumor::split_node_argument(parsed->node);
  // The client library receives the whole argument vector, program name first.
  const char* const* first = argv;
  std::span<const char* const> arguments(first, static_cast<std::size_t>(argc));
  auto created = [&] {
    // The client library's threads start here; terminating signals must reach only this
    // thread, where a record written to a file holds them back until it is whole.
    const vellumor::TerminationStaysOnThisThread signals_stay_here;
    return vellumor::create_agent_node(path.name, path.namespace_, arguments);
  }();
  if (!created) vellumor::fail(vellumor::to_failure(created.error()));

  // Held in an optional so that a failure can finalise the node: the report
  // comes first, then the node leaves the graph, then exit 101.
  std::optional<vellumor::AgentNode> node(std::move(*created));
  const auto leave_graph = [&node] { node.reset(); };
  vellumor::Failure failure;
  try {
    failure = vellumor::run_cycles(*node, parsed->interval, parsed->format);
  } catch (const std::bad_alloc&) {
    // An allocation failed in the agent's own code (the client library returns a code instead).
    // Caught while the node lives, so that the report comes before the node leaves the graph.
    vellumor::fail_out_of_memory(leave_graph);
  }
  vellumor::fail(failure, leave_graph);
} catch (const std::bad_alloc&) {
  vellumor::fail_out_of_memory();
} catch (const std::exception& error) {
  // Nothing else is expected to throw; should something, it ends the agent like any failure.
  vellumor::fail(vellumor::Failure{error.what(), std::nullopt});
}
