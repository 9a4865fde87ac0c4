#pragma once
// The stream the store reads: a file, or standard input. A followed file is
// read as tail -F reads it: on past its end as it grows, and from its new
// file once the name is given to another (the agent's rotation).

#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"

namespace vellumor {

class InputFile {
 public:
  static InputFile standard_input() { return InputFile(0, "standard input"); }
  // The file at `path`; the error names it.
  static Result<InputFile, std::string> open(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Bytes read into `into`: 0 at the end (for now, if the file still grows).
  Result<std::size_t, std::string> read(std::span<char> into);
  // Whether `path_` now names another file than the one open (renamed and
  // made anew), or this one was cut shorter than what was read of it.
  [[nodiscard]] bool replaced() const;
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  InputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  int fd_ = -1;
  std::string name_;
  std::uint64_t offset_ = 0;
};

}  // namespace vellumor
