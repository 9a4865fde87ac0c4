#pragma once
// Paths and files for tests that run the built programs.

#include <filesystem>
#include <string>
#include <string_view>

namespace vellumor::testing_support {

// `$VELLUMOR_BUILD_DIR/<relative>` (ctest sets the variable for every test).
std::string built(std::string_view relative);

// The whole file, or nothing if it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh folder in the temporary folder, removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // `name` in the folder.
  [[nodiscard]] std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  // Writes `bytes` to `name` in the folder; its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vellumor::testing_support
