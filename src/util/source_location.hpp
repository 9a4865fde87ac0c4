#pragma once
// std::source_location, or its stand-in where the compiler cannot parse libstdc++'s header: clang
// before 15 lacks __builtin_source_location, and the fuzzers and clang-tidy use clang 14.

#if defined(__clang__) && __clang_major__ < 15

#include <cstdint>

namespace vellumor {

class SourceLocation {
 public:
  // Taken at the call site, like std::source_location::current(), when used as a default argument.
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE(),
                                          std::uint_least32_t column = __builtin_COLUMN()) {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr std::uint_least32_t line() const { return line_; }
  constexpr std::uint_least32_t column() const { return column_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};

}  // namespace vellumor

#else

#include <source_location>

namespace vellumor {
using SourceLocation = std::source_location;
}  // namespace vellumor

#endif
