// Writes the synthetic recording of the replay benchmarks to a file, for
// measuring vellumor-view on it: make-recording json|binary FILE [RECORDS].

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "synthetic_recording.hpp"

int main(int argc, char** argv) {
  using namespace vellumor::bench;
  if (argc < 3) {
    std::fputs("usage: make-recording json|binary FILE [RECORDS]\n", stderr);
    return 2;
  }
  SyntheticShape shape;
  // Without RECORDS the default count of SyntheticShape stands. Text with no leading number parses
  // as 0, which leaves just the first cycle.
  if (argc > 3) shape.records = std::strtoull(argv[3], nullptr, 10);
  const auto format = std::string_view(argv[1]) == "json" ? RecordingFormat::Json : RecordingFormat::Binary;
  std::uint64_t cycles = 0;
  const std::string bytes = synthetic_recording(format, shape, &cycles);
  std::FILE* out = std::fopen(argv[2], "wb");
  // Writes are buffered, so a full disk may show up only when fclose flushes, and its result
  // counts as well. The null test comes first because fwrite needs an open stream.
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("%llu records in %llu cycles, %zu bytes\n", static_cast<unsigned long long>(shape.records),
              static_cast<unsigned long long>(cycles), bytes.size());
  return 0;
}
