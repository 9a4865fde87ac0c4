// Discovery under churn: a graph of N graph-peer nodes (the shape of dds_sample_bench) in which
// R nodes leave and R others join every second, while the agent's node samples the graph every
// interval on a thread of its own, as the agent does. Reports, per period and in total: the CPU time
// of this process's threads (DDS's discovery threads by name, and the sampling thread, which moves
// what discovery delivered into rcl-lite's cache and samples), the resident memory, and how far the
// sampled graph is from the graph the peers have confirmed; at the end, how long the sampled graph
// takes to match it exactly once the churn stops.
//
//   dds_churn_bench [--nodes 1000] [--rate 100] [--seconds 30] [--interval-ms 100]

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_graph.hpp"
#include "ros/agent_node.hpp"
#include "sample/sampler.hpp"

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int nodes = 1000;
  int rate = 100;
  int seconds = 30;
  int interval_ms = 100;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::stoi(argv[i + 1]);
    if (flag == "--nodes") {
      options.nodes = value;
    } else if (flag == "--rate") {
      options.rate = value;
    } else if (flag == "--seconds") {
      options.seconds = value;
    } else if (flag == "--interval-ms") {
      options.interval_ms = value;
    } else {
      std::fprintf(stderr, "usage: dds_churn_bench [--nodes N] [--rate R] [--seconds S] [--interval-ms I]\n");
      std::exit(2);
    }
  }
  return options;
}

class NoWarnings final : public WarningSink {
 public:
  void write_line(std::string_view) override {}
};

// CPU seconds of each thread of this process, by thread id, with its name.
struct ThreadCpu {
  std::string name;
  double seconds = 0;
};
std::map<int, ThreadCpu> thread_cpu() {
  std::map<int, ThreadCpu> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(base + "/comm"), name);
    out[std::stoi(entry->d_name)] = ThreadCpu{name, cpu_seconds(base + "/stat")};
  }
  closedir(dir);
  return out;
}

// The agent's sampling loop on a thread of its own: the latest sample's node names.
class Sampler {
 public:
  Sampler(const AgentNode& node, std::chrono::milliseconds interval)
      : node_(node), interval_(interval), thread_([this] { loop(); }) {}
  ~Sampler() {
    stop_ = true;
    thread_.join();
  }
  [[nodiscard]] std::set<std::string> latest() {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  [[nodiscard]] int tid() const { return tid_.load(); }
  [[nodiscard]] std::uint64_t samples() const { return samples_.load(); }
  [[nodiscard]] std::uint64_t failures() const { return failures_.load(); }

 private:
  void loop() {
    tid_ = static_cast<int>(gettid());
    NoWarnings warnings;
    auto next = Clock::now();
    while (!stop_) {
      auto snapshot = sample_graph(node_, warnings);
      if (snapshot) {
        std::set<std::string> names;
        for (const auto& node : snapshot->nodes) names.insert(node.key.namespace_ + "/" + node.key.name);
        std::lock_guard lock(mutex_);
        latest_ = std::move(names);
        ++samples_;
      } else {
        ++failures_;
      }
      next += interval_;
      std::this_thread::sleep_until(next);
    }
  }

  const AgentNode& node_;
  std::chrono::milliseconds interval_;
  std::atomic<bool> stop_{false};
  std::atomic<int> tid_{0};
  std::atomic<std::uint64_t> samples_{0};
  std::atomic<std::uint64_t> failures_{0};
  std::mutex mutex_;
  std::set<std::string> latest_;
  std::thread thread_;
};

// Which peer process hosts which node, and which nodes are in the graph.
class Churn {
 public:
  Churn(BenchGraph& graph, int nodes) : graph_(graph) {
    for (int i = 0; i < nodes; ++i) {
      live_.push_back(i);
      host_[i] = i / kNodesPerPeer;
      expected_.insert(bench_node_name(i));
    }
    next_id_ = nodes;
  }

  // `count` of the oldest nodes leave and as many new ones join, each new node in the process of
  // the node it replaces. Commands go to all processes first, then their answers are read.
  // False when a peer refused or did not answer in time.
  bool step(int count) {
    std::vector<dds_test::ChildProcess*> asked;
    for (int k = 0; k < count && !live_.empty(); ++k) {
      const int leaving = live_.front();
      live_.erase(live_.begin());
      const int joining = next_id_++;
      const int peer = host_.at(leaving);
      host_.erase(leaving);
      host_[joining] = peer;
      live_.push_back(joining);
      expected_.erase(bench_node_name(leaving));
      expected_.insert(bench_node_name(joining));
      dds_test::ChildProcess& process = graph_.peer_of(peer * kNodesPerPeer).process();
      process.write_line("del " + bench_node_name(leaving));
      std::string line;
      for (const std::string& item : bench_node_items(joining)) line += (line.empty() ? "" : " ") + item;
      process.write_line(line);
      asked.push_back(&process);
    }
    bool ok = true;
    for (dds_test::ChildProcess* process : asked) {
      for (int answer = 0; answer < 2; ++answer) {
        const auto line = process->read_line(Clock::now() + std::chrono::seconds(30));
        ok = ok && line == "ok";
      }
    }
    return ok;
  }

  [[nodiscard]] const std::set<std::string>& expected() const { return expected_; }

 private:
  BenchGraph& graph_;
  std::vector<int> live_;
  std::map<int, int> host_;
  std::set<std::string> expected_;
  int next_id_ = 0;
};

// Nodes the agent sees that the peers removed, and nodes they confirmed that it does not see (its
// own node aside).
std::pair<std::size_t, std::size_t> difference(const std::set<std::string>& seen,
                                               const std::set<std::string>& expected) {
  std::size_t stale = 0, missing = 0;
  for (const std::string& name : seen) {
    if (name.rfind("/bench/", 0) == 0 && expected.count(name) == 0) ++stale;
  }
  for (const std::string& name : expected) missing += seen.count(name) == 0 ? 1 : 0;
  return {stale, missing};
}

void print_threads(const char* label, const std::map<int, ThreadCpu>& before,
                   const std::map<int, ThreadCpu>& after, int sampler_tid, double wall) {
  std::map<std::string, double> by_name;
  double total = 0;
  for (const auto& [tid, cpu] : after) {
    const auto old = before.find(tid);
    const double used = cpu.seconds - (old == before.end() ? 0 : old->second.seconds);
    if (used <= 0) continue;
    total += used;
    by_name[tid == sampler_tid ? std::string("(sampling thread)") : cpu.name] += used;
  }
  std::printf("%s: wall %.1f s, this process's CPU %.2f s (%.1f%% of one core):", label, wall, total,
              100 * total / wall);
  for (const auto& [name, used] : by_name) std::printf(" %s=%.2fs", name.c_str(), used);
  std::printf("\n");
}

double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

int run(const Options& options) {
  dds_test::PrivateDomain domain;
  domain.apply_to_this_process();
  auto node = create_agent_node("churn_bench", "/");
  if (!node) {
    std::fprintf(stderr, "cannot create the agent's node\n");
    return 1;
  }
  const auto started = Clock::now();
  BenchGraph graph(domain, options.nodes);
  Churn churn(graph, options.nodes);
  Sampler sampler(*node, std::chrono::milliseconds(options.interval_ms));
  while (difference(sampler.latest(), churn.expected()) != std::pair<std::size_t, std::size_t>{0, 0}) {
    if (Clock::now() - started > std::chrono::minutes(10)) {
      std::fprintf(stderr, "the graph was not discovered in time\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf(
      "nodes=%d peers=%d discovered in %.1f s; churn: %d leave and %d join per second for %d s, "
      "sampling every %d ms\n",
      options.nodes, (options.nodes + kNodesPerPeer - 1) / kNodesPerPeer,
      std::chrono::duration<double>(Clock::now() - started).count(), options.rate, options.rate,
      options.seconds, options.interval_ms);
  std::fflush(stdout);

  const auto churn_start = Clock::now();
  const auto cpu_start = thread_cpu();
  const long rss_start = resident_kb();
  const std::uint64_t samples_start = sampler.samples();
  auto period_start = churn_start;
  auto cpu_period = cpu_start;
  int late_seconds = 0;
  for (int second = 1; second <= options.seconds; ++second) {
    if (!churn.step(options.rate)) {
      std::fprintf(stderr, "a graph-peer refused or did not answer\n");
      return 1;
    }
    const auto due = churn_start + std::chrono::seconds(second);
    if (Clock::now() > due) ++late_seconds;
    std::this_thread::sleep_until(due);
    if (second % 10 == 0 || second == options.seconds) {
      const auto now = Clock::now();
      const auto cpu_now = thread_cpu();
      const auto [stale, missing] = difference(sampler.latest(), churn.expected());
      char label[160];
      std::snprintf(label, sizeof label, "seconds %d-%d (rss %ld kB, stale %zu, missing %zu, load %.1f)",
                    second - 9 < 1 ? 1 : second - 9, second, resident_kb(), stale, missing, load_average());
      print_threads(label, cpu_period, cpu_now, sampler.tid(),
                    std::chrono::duration<double>(now - period_start).count());
      cpu_period = cpu_now;
      period_start = now;
      std::fflush(stdout);
    }
  }
  const auto churn_end = Clock::now();
  print_threads("whole churn", cpu_start, thread_cpu(), sampler.tid(),
                std::chrono::duration<double>(churn_end - churn_start).count());
  while (difference(sampler.latest(), churn.expected()) != std::pair<std::size_t, std::size_t>{0, 0}) {
    if (Clock::now() - churn_end > std::chrono::minutes(2)) {
      std::fprintf(stderr, "the sampled graph did not catch up within 2 minutes\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf(
      "caught up %.0f ms after the last change; samples %llu (failed %llu); seconds whose changes took "
      "longer than the second: %d; rss %ld kB at the start of the churn, %ld kB at its end\n",
      std::chrono::duration<double, std::milli>(Clock::now() - churn_end).count(),
      static_cast<unsigned long long>(sampler.samples() - samples_start),
      static_cast<unsigned long long>(sampler.failures()), late_seconds, rss_start, resident_kb());
  return 0;
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  try {
    return vellumor::bench::run(vellumor::bench::parse(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dds_churn_bench: %s\n", error.what());
    return 1;
  }
}
