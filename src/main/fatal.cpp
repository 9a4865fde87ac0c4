#include "main/fatal.hpp"

#include <unistd.h>

#include <string>

#include "util/write_all.hpp"

namespace vellumor {

namespace {

// "vellumor-bin/src/main/main.cpp" wherever the tree was built.
std::string source_path(std::string_view file) {
  std::size_t src = file.rfind("/src/");
  if (src == std::string_view::npos) return std::string("vellumor-bin/") += file;
  return std::string("vellumor-bin") += file.substr(src);
}

}  // namespace

std::string fatal_report(std::string_view rendering, SourceLocation where) {
  std::string report = "thread 'main' failed at ";
  report += source_path(where.file_name());
  report += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
  report += "an operation that was expected to succeed returned an error: ";
  report += rendering;
  report += "\nnote: run the agent under gdb with 'break vellumor::fail' to display a backtrace\n";
  return report;
}

void fail(const Failure& failure, const std::function<void()>& finalise, SourceLocation where) {
  // Nothing more can be done if standard error cannot take the report.
  (void)write_all(STDERR_FILENO, fatal_report(failure.rendering, failure.where.value_or(where)));
  if (finalise) finalise();
  ::_exit(101);
}

}  // namespace vellumor
