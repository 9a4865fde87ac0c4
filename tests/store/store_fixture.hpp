#pragma once
// What the store's tests share: a database of their own, streams written to
// files, the store run to its end, and the graph a replay gives to compare with.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "postgres.hpp"
#include "replay/graph_document.hpp"
#include "replay/recording.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace vellumor::testing {

// The first moment of the streams the tests make.
constexpr std::uint64_t kStart = 1797330108004;

// Waits until `ready` holds (checked every 20 ms); false once `patience` has run out.
template <class Ready>
bool wait_for(Ready ready, std::chrono::seconds patience = std::chrono::seconds(60)) {
  using namespace std::chrono_literals;
  for (const auto deadline = testing_support::Clock::now() + patience;
       testing_support::Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (ready()) return true;
  }
  return false;
}

class StoreTest : public ::testing::Test {
 protected:
  // Runs the store to its end on `file` under `source` with `more` arguments.
  testing_support::Finished store(const std::string& source, const std::string& file,
                                  std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--source", source};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(file);
    return testing_support::run_to_end(db_.store(args));
  }

  std::uint64_t count(const std::string& sql) { return std::stoull(db_.value(sql)); }

  // graph_at of the database, parsed; nothing for NULL.
  std::optional<nlohmann::json> graph_at(const std::string& source, std::uint64_t ms) {
    const Rows rows = db_.query("SELECT vellumor.graph_at('" + source + "', " + moment_sql(ms) + ")");
    if (rows.empty() || !rows[0][0]) return std::nullopt;
    return nlohmann::json::parse(*rows[0][0]);
  }

  // What vellumor-decode --at prints for the stream at cycle i (the same code: the replay library).
  static nlohmann::json expected_at(const Recording& recording, std::size_t cycle) {
    std::string document;
    encode_graph_document(recording.cycles()[cycle].ts, recording.state_at(cycle), document);
    return nlohmann::json::parse(document);
  }

  static Recording replayed(const std::string& stream) {
    Recording recording;
    recording.append(std::string_view(stream));
    recording.finish();
    return recording;
  }

  // Every cycle of `stream` (stored under `source`) asked at its moment and just before the next
  // (every `stride`-th cycle for a long stream). `alone`: nothing stored before it under `source`.
  void expect_graph_at_every_cycle(const std::string& source, const std::string& stream,
                                   std::size_t stride = 1, bool alone = true) {
    const Recording recording = replayed(stream);
    ASSERT_FALSE(recording.error()) << recording.error()->message;
    const auto& cycles = recording.cycles();
    if (alone) {
      EXPECT_FALSE(graph_at(source, cycles.front().ts - 1)) << "a moment before the stream";
    }
    for (std::size_t i = 0; i < cycles.size(); i += (i + stride < cycles.size() ? stride : 1)) {
      const nlohmann::json expected = expected_at(recording, i);
      EXPECT_EQ(graph_at(source, cycles[i].ts), expected) << "cycle " << i << " at " << cycles[i].ts;
      if (i + 1 < cycles.size() && cycles[i + 1].ts > cycles[i].ts + 1) {
        EXPECT_EQ(graph_at(source, cycles[i + 1].ts - 1), expected) << "just before cycle " << i + 1;
      }
    }
  }

  TestDatabase db_;
  testing_support::TempDir dir_;
};

}  // namespace vellumor::testing
