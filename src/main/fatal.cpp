#include "main/fatal.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace vellumor {

namespace {

constexpr std::string_view kOutOfMemory = "OutOfMemory: memory allocation failed";

// Reserved with the program (zeroed storage, mapped at start): when the report is
// due, memory may be what ran out. Long enough for any report but one with a very
// long error rendering, which goes out in several writes.
std::array<char, 4096> g_report_room;

// Text appended into `room`, written out whenever it is full; the first failed
// write is kept and ends the writing.
class ReportWriter {
 public:
  ReportWriter(int fd, std::span<char> room, WriteFunction write_fn)
      : fd_(fd), room_(room), write_fn_(write_fn) {}

  void append(std::string_view text) {
    while (!text.empty() && status_) {
      if (used_ == room_.size()) flush();
      const std::size_t part = std::min(text.size(), room_.size() - used_);
      std::copy_n(text.data(), part, room_.data() + used_);
      used_ += part;
      text.remove_prefix(part);
    }
  }

  void append(std::uint_least32_t number) {
    std::array<char, 10> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }

  Status<WriteError> finish() {
    flush();
    return status_;
  }

 private:
  void flush() {
    if (status_ && used_ > 0) status_ = write_all(fd_, std::string_view(room_.data(), used_), write_fn_);
    used_ = 0;
  }

  int fd_;
  std::span<char> room_;
  WriteFunction write_fn_;
  std::size_t used_ = 0;
  Status<WriteError> status_;
};

// "src/main/main.cpp" wherever the tree was built (the report prefixes "vellumor-bin/").
std::string_view source_path(std::string_view file) {
  const std::size_t src = file.rfind("/src/");
  return src == std::string_view::npos ? file : file.substr(src + 1);
}

[[noreturn]] void report_and_exit(std::string_view rendering, SourceLocation where, Finaliser finalise) {
  // Nothing more can be done if standard error cannot take the report.
  (void)write_fatal_report(STDERR_FILENO, rendering, where, g_report_room);
  finalise();
  ::_exit(101);
}

}  // namespace

Status<WriteError> write_fatal_report(int fd, std::string_view rendering, SourceLocation where,
                                      std::span<char> room, WriteFunction write_fn) {
  ReportWriter report(fd, room, write_fn);
  report.append("thread 'main' failed at vellumor-bin/");
  report.append(source_path(where.file_name()));
  report.append(":");
  report.append(where.line());
  report.append(":");
  report.append(where.column());
  report.append(":\nan operation that was expected to succeed returned an error: ");
  report.append(rendering);
  report.append("\nnote: run the agent under gdb with 'break vellumor::fail' to display a backtrace\n");
  return report.finish();
}

void fail(const Failure& failure, Finaliser finalise, SourceLocation where) {
  report_and_exit(failure.rendering, failure.where.value_or(where), finalise);
}

void fail_out_of_memory(Finaliser finalise, SourceLocation where) {
  report_and_exit(kOutOfMemory, where, finalise);
}

}  // namespace vellumor
