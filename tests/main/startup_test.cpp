// The agent's start-up seen from outside: exit statuses, the fatal report,
// signals and closed standard streams, on the scripted graph.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/scripted_agent.hpp"

namespace vellumor::test {
namespace {

using testing_support::ChildProcess;
using testing_support::Clock;
using testing_support::Output;

// A graph script (and the call log) in a folder of their own for one test.
class ScriptFiles {
 public:
  // Both paths are built from dir_, which therefore has to exist before them.
  explicit ScriptFiles(const std::string& script)
      : script_(dir_.write("script.json", script)), log_(dir_ / "calls.log") {}

  [[nodiscard]] const std::string& script() const { return script_; }
  [[nodiscard]] const std::string& log() const { return log_; }
  // The names of the calls the agent made, one per line of the log, in order.
  [[nodiscard]] std::vector<std::string> calls() const {
    // A log that was never created cannot be opened and gives an empty list, which is what the
    // tests for runs without any call rely on. Each line is cut at its first blank or opening
    // bracket; a line with neither is kept whole.
    std::vector<std::string> names;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);)
      names.push_back(line.substr(0, line.find_first_of(" (")));
    return names;
  }

 private:
  // Has to stay the first member: members are initialised in the order of declaration, and the two
  // paths below are made from this folder.
  testing_support::TempDir dir_;
  std::string script_;
  std::string log_;
};

// The scripted agent; `signal` is sent once it has written to standard output, or when
// `signal_after` has passed.
struct AgentLaunch : testing_support::Launch {
  // With 0 no signal is sent and the agent is expected to end by itself.
  int signal = 0;
  std::chrono::milliseconds signal_after{3000};
};

// What one run left behind. The two targets stay empty when no signal was asked for, because they
// are read just before it is sent.
struct AgentRun {
  std::string out;
  std::string err;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  // What descriptors 1 and 2 of the agent referred to when the signal was sent.
  std::string stdout_target;
  std::string stderr_target;
};

AgentLaunch launch(const ScriptFiles& files, const std::vector<std::string>& args = {}) {
  AgentLaunch launch;
  // Assigns only the base part, so the signal settings of AgentLaunch keep their defaults and a
  // test can change them afterwards.
  static_cast<testing_support::Launch&>(launch) =
      testing_support::scripted_agent(files.script(), args, {"RCL_LITE_CALL_LOG=" + files.log()});
  return launch;
}

// Runs the agent to its end (killed after 20 s: a hung test fails, it does not hang).
AgentRun run_agent(const AgentLaunch& launch) {
  ChildProcess agent(launch);
  AgentRun run;
  if (launch.signal != 0) {
    const auto until = Clock::now() + launch.signal_after;
    // Waits in steps of at most 20 ms until output arrives, the agent ends or the time is up.
    // Taking the smaller of the two times keeps the last step from running past the deadline.
    while (run.out.empty() && !agent.wait(std::min(until, Clock::now() + std::chrono::milliseconds(20))) &&
           Clock::now() < until) {
      run.out += agent.take_output();
    }
    // Read before the signal goes out, since a process that has ended no longer has descriptors to
    // look at.
    run.stdout_target = agent.descriptor_target(1);
    run.stderr_target = agent.descriptor_target(2);
    agent.send(launch.signal);
  }
  testing_support::Finished finished = agent.finish(Clock::now() + std::chrono::seconds(20));
  // Appended, not assigned: the loop above may already have taken the first part of the output.
  run.out += finished.out;
  run.err = std::move(finished.err);
  run.exit_status = finished.exit.code;
  run.signal = finished.exit.signal;
  return run;
}

// Builds a graph script with one fault. For example fault("rcl_init", 1) gives {"faults":
// [{"call": "rcl_init", "at": 1, "return": 1}]}. The call name is pasted in without escaping, so
// it must not hold quotes or backslashes.
std::string fault(const std::string& call, int code) {
  return R"({"faults": [{"call": ")" + call + R"(", "at": 1, "return": )" + std::to_string(code) + "}]}";
}

// A final newline adds no empty line, so a complete report counts as three lines whether or not
// its last one is terminated. That is why expect_report checks the ending separately.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The three report lines: thread and location, the error, how to get a backtrace.
void expect_report(const AgentRun& run, const std::string& location, const std::string& error) {
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "") << "nothing may reach standard output before a start-up failure";
  std::vector<std::string> lines = lines_of(run.err);
  // Guards the indexing below. A failed ASSERT leaves this helper only, and the calling test goes
  // on.
  ASSERT_EQ(lines.size(), 3u) << run.err;
  // Stops after the file and its colon, so moving code within that file does not break the tests.
  EXPECT_TRUE(lines[0].starts_with("thread 'main' failed at vellumor-bin/src/" + location + ":")) << lines[0];
  EXPECT_EQ(lines[1], "an operation that was expected to succeed returned an error: " + error);
  EXPECT_TRUE(lines[2].find("backtrace") != std::string::npos) << lines[2];
  EXPECT_TRUE(run.err.ends_with("\n"));
}

// Gives the index of the first call with this name, or calls.size() when there is none. Comparing
// with the size is therefore how the tests say "called" (less than) or "not called" (equal).
std::size_t position_of(const std::vector<std::string>& calls, const std::string& call) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == call) return i;
  }
  return calls.size();
}

struct NodeRefusal {
  std::vector<std::string> args;
  std::string error;
  // GoogleTest finds this through the argument's type and uses it to print the row when a case
  // fails. The brackets make an empty argument visible as [].
  friend void PrintTo(const NodeRefusal& refusal, std::ostream* os) {
    for (const std::string& arg : refusal.args) *os << "[" << arg << "]";
  }
};

class StartupRefusesTheNode : public testing::TestWithParam<NodeRefusal> {};

// The script is an empty object and injects no fault, so the refusal comes from the node argument
// alone.
TEST_P(StartupRefusesTheNode, EndsWithTheReportAndStatus101) {
  ScriptFiles files("{}");
  AgentRun run = run_agent(launch(files, GetParam().args));
  expect_report(run, "main/main.cpp", GetParam().error);
}

// "/" and "////" hold nothing but separators and leave an empty name, just like the empty
// argument. In "/ok/bad-ns" the name passes and the hyphen in the second segment is what is
// refused, hence the different error.
INSTANTIATE_TEST_SUITE_P(Table, StartupRefusesTheNode,
                         testing::Values(NodeRefusal{{"--node", ""}, "RCL_RET_NODE_INVALID_NAME"},
                                         NodeRefusal{{"--node=/"}, "RCL_RET_NODE_INVALID_NAME"},
                                         NodeRefusal{{"--node", "////"}, "RCL_RET_NODE_INVALID_NAME"},
                                         NodeRefusal{{"--node", "/my-node/ns"}, "RCL_RET_NODE_INVALID_NAME"},
                                         NodeRefusal{{"--node", "/2fast"}, "RCL_RET_NODE_INVALID_NAME"},
                                         NodeRefusal{{"--node", "/ok/bad-ns"},
                                                     "RCL_RET_NODE_INVALID_NAMESPACE"}));

struct InjectedFailure {
  std::string call;
  int code;
  std::string error;
  friend void PrintTo(const InjectedFailure& failure, std::ostream* os) {
    *os << failure.call << " " << failure.code;
  }
};

class StartupMeetsAFailingCall : public testing::TestWithParam<InjectedFailure> {};

// Each row injects one return code into one call and expects the report to carry the matching
// error text.
TEST_P(StartupMeetsAFailingCall, EndsWithItsRclError) {
  ScriptFiles files(fault(GetParam().call, GetParam().code));
  AgentRun run = run_agent(launch(files));
  expect_report(run, "main/main.cpp", GetParam().error);
}

// A code without a name is shown by number, as with 203. The code 11 appears twice with different
// results: from rcl_logging_configure it is reported as RCL_RET_ERROR, from
// rcl_arguments_get_param_overrides under its own name.
INSTANTIATE_TEST_SUITE_P(Table, StartupMeetsAFailingCall,
                         testing::Values(InjectedFailure{"rcl_node_init", 1, "RCL_RET_ERROR"},
                                         InjectedFailure{"rcl_node_init", 203, "RclError(203)"},
                                         InjectedFailure{"rcl_logging_configure", 11, "RCL_RET_ERROR"},
                                         InjectedFailure{"rcl_clock_init", 10, "RCL_RET_BAD_ALLOC"},
                                         InjectedFailure{"rcl_arguments_get_param_overrides", 11,
                                                         "RCL_RET_INVALID_ARGUMENT"}));

// Failures inside the library's own initialisation report its error string,
// from the client layer.
class StartupMeetsAFailingInitialisation : public testing::TestWithParam<std::string> {};

// The wording of the library's message is left open and only the fixed beginning of the second
// line is compared, so expect_report, which wants the full error and main.cpp as the location,
// does not fit here.
TEST_P(StartupMeetsAFailingInitialisation, ReportsTheLibraryErrorString) {
  ScriptFiles files(fault(GetParam(), 1));
  AgentRun run = run_agent(launch(files));
  EXPECT_EQ(run.exit_status, 101);
  std::vector<std::string> lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_TRUE(lines[0].starts_with("thread 'main' failed at vellumor-bin/src/ros/agent_node.cpp:"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("an operation that was expected to succeed returned an error: "))
      << lines[1];
  EXPECT_EQ(position_of(files.calls(), "rcl_node_init"), files.calls().size())
      << "no node after a failed init";
}

// rcl_init_options_fini comes after a successful rcl_init, yet its failure has to stop the
// start-up before the node as well.
INSTANTIATE_TEST_SUITE_P(Calls, StartupMeetsAFailingInitialisation,
                         testing::Values("rcl_init_options_init", "rcl_init", "rcl_init_options_fini"));

TEST(StartupEnvironment, AnInvalidDomainIdEndsWithTheLibraryErrorString) {
  ScriptFiles files("{}");
  // Not a number, a negative number, and one too large for 64 bits.
  for (std::string domain : {"abc", "-1", "99999999999999999999999"}) {
    AgentLaunch with_domain = launch(files);
    // Added to the environment that launch() has already filled, so the call log setting is kept.
    with_domain.env.push_back("ROS_DOMAIN_ID=" + domain);
    AgentRun run = run_agent(with_domain);
    EXPECT_EQ(run.exit_status, 101) << domain;
    std::vector<std::string> lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("thread 'main' failed at vellumor-bin/src/ros/agent_node.cpp:"))
        << lines[0];
    EXPECT_TRUE(lines[1].find("ROS_DOMAIN_ID") != std::string::npos) << lines[1];
  }
}

TEST(StartupCallOrder, ContextThenNodeThenClockThenParameters) {
  // The fault sits in the last of the start-up calls, so a single run logs the complete start-up
  // and also the release that follows a failure.
  ScriptFiles files(fault("rcl_arguments_get_param_overrides", 1));
  AgentRun run = run_agent(launch(files));
  EXPECT_EQ(run.exit_status, 101);
  std::vector<std::string> calls = files.calls();
  std::vector<std::string> order{"rcl_init_options_init",
                                 "rcl_init",
                                 "rcl_init_options_fini",
                                 "rcl_logging_configure",
                                 "rcl_node_init",
                                 "rcl_clock_init",
                                 "rcl_arguments_get_param_overrides",
                                 "rcl_node_fini",
                                 "rcl_clock_fini"};
  std::size_t last = 0;
  for (const std::string& call : order) {
    std::size_t at = position_of(calls, call);
    ASSERT_LT(at, calls.size()) << call << " was not called";
    // Not strictly greater, because last starts at 0 and the first call of the list may itself
    // stand at index 0. The names are all different, so two of them can never share a position.
    EXPECT_GE(at, last) << call << " out of order";
    last = at;
  }
  EXPECT_EQ(position_of(calls, "rcl_shutdown"), calls.size()) << "the context is never shut down";
}

TEST(StartupCallOrder, ANodeThatFailedIsNotFinalised) {
  ScriptFiles files(fault("rcl_node_init", 201));
  AgentRun run = run_agent(launch(files));
  EXPECT_EQ(run.exit_status, 101);
  // Index equal to size means never called: there is no initialised node to release, and the
  // start-up stops before it reaches the clock.
  EXPECT_EQ(position_of(files.calls(), "rcl_node_fini"), files.calls().size());
  EXPECT_EQ(position_of(files.calls(), "rcl_clock_init"), files.calls().size());
}

TEST(StartupCallOrder, AFailureInTheCycleFinalisesNodeThenClock) {
  // This query belongs to the sampling cycle, so the failure comes after the node and the clock
  // have been set up.
  ScriptFiles files(fault("rcl_get_node_names_with_enclaves", 1));
  AgentRun run = run_agent(launch(files));
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(lines_of(run.err).size(), 3u) << run.err;
  std::vector<std::string> calls = files.calls();
  std::size_t query = position_of(calls, "rcl_get_node_names_with_enclaves");
  std::size_t node_fini = position_of(calls, "rcl_node_fini");
  std::size_t clock_fini = position_of(calls, "rcl_clock_fini");
  // Together with the two comparisons below this proves that all three calls took place: query <
  // node_fini < clock_fini < size. A call that is absent would have the index size and break the
  // chain.
  ASSERT_LT(clock_fini, calls.size()) << "the node is finalised after a fatal failure";
  EXPECT_LT(query, node_fini);
  EXPECT_LT(node_fini, clock_fini);
  EXPECT_EQ(position_of(calls, "rcl_shutdown"), calls.size()) << "the context is left untouched";
}

TEST(StartupCallOrder, AWarningThatCannotBeWrittenEndsTheAgentAndFinalisesTheNode) {
  // One publisher offers /p with two types, which is what the warning is about.
  ScriptFiles files(R"({"nodes": [{"name": "two", "publishers": [["/p", ["a/msg/A", "b/msg/B"]]]}]})");
  AgentLaunch with_full_stderr = launch(files);
  // Writing to /dev/full fails with ENOSPC, as on a full disk. The text on standard error is
  // therefore lost, and the test looks at the exit status and the call log instead.
  with_full_stderr.err_file = "/dev/full";
  AgentRun run = run_agent(with_full_stderr);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "") << "no record of the cycle whose warning failed";
  std::vector<std::string> calls = files.calls();
  EXPECT_LT(position_of(calls, "rcl_node_fini"), calls.size());
}

// The agent's own node is part of its own first sample.
struct OwnNode {
  // Left empty, the agent picks its own default name and namespace.
  std::vector<std::string> args;
  std::string record;  // how its node_added record begins after the type
  friend void PrintTo(const OwnNode& own, std::ostream* os) {
    *os << "(";
    for (const std::string& arg : own.args) *os << "[" << arg << "]";
    *os << ")";
  }
};

class StartupJoinsTheGraph : public testing::TestWithParam<OwnNode> {};

TEST_P(StartupJoinsTheGraph, AsItsOwnNode) {
  ScriptFiles files("{}");
  AgentLaunch running = launch(files, GetParam().args);
  // The agent would go on sampling, so a signal has to end it. run_agent sends it once output has
  // arrived, or after the time limit.
  running.signal = SIGTERM;
  AgentRun run = run_agent(running);
  // Searched for anywhere in the output, because the position of the record in the first sample is
  // not part of what is tested.
  EXPECT_NE(run.out.find("\"type\":\"node_added\"," + GetParam().record), std::string::npos) << run.out;
}

// Without arguments the node is tarnwick in /_discovery. An absent namespace becomes "/", and a
// given one gets its leading slash back: "/a/b/c" ends up as a in /b, with c dropped.
INSTANTIATE_TEST_SUITE_P(NodeArguments, StartupJoinsTheGraph,
                         testing::Values(OwnNode{{}, R"("name":"tarnwick","namespace":"/_discovery")"},
                                         OwnNode{{"--node", "foo"}, R"("name":"foo","namespace":"/")"},
                                         OwnNode{{"--node=//x//"}, R"("name":"x","namespace":"/")"},
                                         OwnNode{{"--node", "/a/b/c"}, R"("name":"a","namespace":"/b")"}));

TEST(StartupSignals, InterruptEndsTheAgentWithoutReportOrFinalisation) {
  ScriptFiles files("{}");
  AgentLaunch interrupted = launch(files);
  interrupted.signal = SIGINT;
  AgentRun run = run_agent(interrupted);
  // The agent has to be ended by the signal itself. A handler that caught it and exited normally
  // would leave 0 here.
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.err, "");
  // The node was created, so the missing rcl_node_fini below is not just the result of an early
  // end.
  EXPECT_LT(position_of(files.calls(), "rcl_node_init"), files.calls().size());
  EXPECT_EQ(position_of(files.calls(), "rcl_node_fini"), files.calls().size());
}

TEST(StartupStreams, ClosedStandardOutputAndErrorBecomeDevNull) {
  ScriptFiles files("{}");
  AgentLaunch closed = launch(files);
  closed.out = closed.err = Output::Closed;
  closed.signal = SIGTERM;
  // With standard output closed nothing can arrive to cut the wait short, so the full time is
  // spent. It has to be long enough for the agent to have replaced its streams.
  closed.signal_after = std::chrono::milliseconds(1500);
  AgentRun run = run_agent(closed);
  EXPECT_EQ(run.signal, SIGTERM) << "the agent keeps running; what it writes is discarded";
  EXPECT_EQ(run.stdout_target, "/dev/null");
  EXPECT_EQ(run.stderr_target, "/dev/null");
}

TEST(StartupStreams, AFailureWithStandardOutputClosedStillReports) {
  ScriptFiles files("{}");
  AgentLaunch closed = launch(files, {"--node", ""});
  closed.out = Output::Closed;
  AgentRun run = run_agent(closed);
  // The check for empty output holds trivially here; what counts is that the three lines still
  // arrive on standard error.
  expect_report(run, "main/main.cpp", "RCL_RET_NODE_INVALID_NAME");
}

TEST(StartupStreams, AFailureWithStandardErrorClosedStillExits101) {
  ScriptFiles files("{}");
  AgentLaunch closed = launch(files, {"--node", ""});
  // The report has nowhere to go, so only the exit status can show the failure.
  closed.err = Output::Closed;
  AgentRun run = run_agent(closed);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "");
}

TEST(StartupCommandLine, UsageErrorsAndHelpEndBeforeAnyRosCall) {
  ScriptFiles files("{}");
  AgentRun usage = run_agent(launch(files, {"--bogus"}));
  EXPECT_EQ(usage.exit_status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.starts_with("error: unexpected argument '--bogus' found\n")) << usage.err;
  // Empty also when the log file was never created, which is the case if no call was made.
  EXPECT_TRUE(files.calls().empty());

  AgentRun version = run_agent(launch(files, {"-V"}));
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "vellumor-bin 0.2.0\n");
  EXPECT_EQ(version.err, "");

  AgentRun help = run_agent(launch(files, {"--help"}));
  EXPECT_EQ(help.exit_status, 0);
  // The usage line carries the name vellumor-bin-scripted, while the version line above says
  // vellumor-bin.
  EXPECT_TRUE(help.out.starts_with("Usage: vellumor-bin-scripted [OPTIONS]\n\nOptions:\n")) << help.out;
  EXPECT_TRUE(files.calls().empty());
}

TEST(StartupCommandLine, HelpThatCannotBeWrittenStillExits0) {
  ScriptFiles files("{}");
  AgentLaunch to_closed = launch(files, {"-h"});
  to_closed.out = Output::Closed;
  AgentRun closed = run_agent(to_closed);
  EXPECT_EQ(closed.exit_status, 0);
  EXPECT_EQ(closed.err, "");
  // A reader that has gone away: the write fails (the broken-pipe signal is ignored).
  AgentLaunch to_broken = launch(files, {"-V"});
  to_broken.out = Output::PipeWithoutReader;
  AgentRun broken = run_agent(to_broken);
  // A broken-pipe signal left at its default action would end the agent and show up here.
  EXPECT_EQ(broken.signal, 0);
  EXPECT_EQ(broken.exit_status, 0);
  EXPECT_EQ(broken.err, "");
}

}  // namespace
}  // namespace vellumor::test
