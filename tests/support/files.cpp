/*
 * Finds built programs through the environment, reads files whole, and gives a test a private
 * folder that lives as long as its TempDir.
 */
#include "support/files.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellumor::testing_support {

std::string built(std::string_view relative) {
  const char* dir = std::getenv("VELLUMOR_BUILD_DIR");
  if (dir == nullptr) throw std::runtime_error("VELLUMOR_BUILD_DIR is not set");
  return std::string(dir) + "/" + std::string(relative);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // Inserting from a file that did not open adds no characters, so an unreadable file and an empty
  // one give the same "".
  text << file.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumor-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the writable string; the folder's real name exists
  // only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string file = *this / name;
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

}  // namespace vellumor::testing_support
