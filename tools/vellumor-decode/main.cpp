// vellumor-decode: reads a stream of binary records (vellumor-bin -f bitcode)
// and prints each as the JSON line the agent writes with -f json.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_record.hpp"
#include "decode/frame_reader.hpp"
#include "encode/json.hpp"
#include "replay_command.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

constexpr std::string_view kUsage =
    "Usage: vellumor-decode [FILE]\n"
    "Reads binary records (vellumor-bin -f bitcode) from FILE, or standard input when FILE is absent or -,\n"
    "and prints each as its JSON line. Stops with status 1 at the first record that is cut or corrupt.\n";

// Messages may quote bytes of the stream: a terminal must not act on them.
int report(std::uint64_t record, std::uint64_t offset, const std::string& message) {
  std::fprintf(stderr, "vellumor-decode: record %llu at byte offset %llu: %s\n",
               static_cast<unsigned long long>(record), static_cast<unsigned long long>(offset),
               escape_for_display(message).c_str());
  return 1;
}

bool print_line(const std::string& json) {
  return std::fwrite(json.data(), 1, json.size(), stdout) == json.size() && std::fputc('\n', stdout) != EOF &&
         std::fflush(stdout) == 0;
}

int decode_stream(std::FILE* in) {
  FrameReader frames(in);
  std::vector<std::uint8_t> payload;
  RecordDecoder decoder;
  std::string json;
  for (;;) {
    auto next = frames.next(payload);
    if (!next) return report(frames.record_number(), next.error().offset, next.error().message);
    if (!*next) return 0;
    auto record = decoder.decode(payload);
    if (!record) {
      // The payload starts after the record's 4-byte length.
      return report(frames.record_number(), frames.record_offset() + 4 + record.error().offset,
                    record.error().message);
    }
    json.clear();
    encode_json(**record, json);
    if (!print_line(json)) {
      std::fprintf(stderr, "vellumor-decode: writing standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
}

}  // namespace
}  // namespace vellumor

int main(int argc, char** argv) try {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(vellumor::kUsage.data(), stdout);
    std::fputs(vellumor::kReplayUsage.data(), stdout);
    return 0;
  }
  if (vellumor::asks_for_replay(args)) return vellumor::run_replay_command(args);
  if (args.size() > 1 || (!args.empty() && args[0].size() > 1 && args[0][0] == '-')) {
    std::fputs(vellumor::kUsage.data(), stderr);
    return 2;
  }
  if (args.empty() || args[0] == "-") return vellumor::decode_stream(stdin);
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "vellumor-decode: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const int status = vellumor::decode_stream(in);
  std::fclose(in);
  return status;
} catch (const std::exception& error) {
  // Out of memory, in practice: said as plainly as the other failures, not by std::terminate.
  std::fprintf(stderr, "vellumor-decode: %s\n", error.what());
  return 1;
}
