/*
 * Wraps a descriptor that is read forward, counting the bytes in offset_. A follower that gets 0
 * from read() can ask replaced(), which compares that count and the file's identity with what the
 * name points to now.
 */
#include "input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vellumor {

Result<InputFile, std::string> InputFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected{path + ": " + std::strerror(errno)};
  return InputFile(fd, path);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), offset_(other.offset_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Leaves alone 0, standard input, and -1, an object that was moved from.
    if (fd_ > 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    offset_ = other.offset_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ > 0) ::close(fd_);
}

Result<std::size_t, std::string> InputFile::read(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) {
      offset_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    // A signal may interrupt read() before any byte arrives; that is retried, not reported.
    if (errno != EINTR) return Unexpected{"reading " + name_ + ": " + std::strerror(errno)};
  }
}

bool InputFile::replaced() const {
  struct stat open_file {};
  struct stat named {};
  if (::fstat(fd_, &open_file) != 0) return false;
  // With 500 bytes read and a size of 200, the file was cut.
  if (static_cast<std::uint64_t>(open_file.st_size) < offset_) return true;
  // No file under the name yet (between the rename and the new file): keep the old one.
  if (::stat(name_.c_str(), &named) != 0) return false;
  // Inode numbers are unique just within one device, so both are compared.
  return named.st_ino != open_file.st_ino || named.st_dev != open_file.st_dev;
}

}  // namespace vellumor
