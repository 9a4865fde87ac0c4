/*
 * Yields a token either by turning random bytes from the kernel into hex digits or by reading a
 * file and checking its text. The file is read only up to a fixed size, so a huge or endless one
 * costs no more than a small one. Failures come back as a message for the person who starts the
 * program.
 */
#include "access_token.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vellumor {
namespace {

constexpr std::size_t kMaxTokenBytes = 1024;

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Up to `limit` bytes of the file, or the reason it cannot be read.
Result<std::string, std::string> read_at_most(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected{std::string(std::strerror(errno))};
  std::string text(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, text.data() + got, limit - got);
    // A signal may interrupt the call before it has read anything; that is no failure, so it is
    // made again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept first, since close may set errno anew.
      const int error = errno;
      ::close(fd);
      return Unexpected{std::string(std::strerror(error))};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace

Result<std::string, std::string> random_token() {
  std::array<unsigned char, 24> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected{"cannot make a token: " + std::string(std::strerror(errno))};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    // The high half comes first: 0xa7 gives 10, then 7, so "a7".
    token += kHex[byte >> 4U];
    token += kHex[byte & 15U];
  }
  return token;
}

Result<std::string, std::string> read_token_file(const std::string& path) {
  // The spare bytes leave room for a line end and still show a token that is too long: 1024
  // letters and "\r\n" pass, 1025 letters and "\n" are refused.
  auto text = read_at_most(path, kMaxTokenBytes + 3);
  if (!text) return Unexpected{"--token-file " + path + ": " + text.error()};
  std::string token = std::move(*text);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  if (token.empty()) return Unexpected{"--token-file " + path + ": the file is empty"};
  if (token.size() > kMaxTokenBytes) {
    return Unexpected{"--token-file " + path + ": the token is longer than 1024 bytes"};
  }
  // Line ends at the back are gone by now, so one found here stands inside the text: "ab\ncd" is
  // refused.
  if (!std::all_of(token.begin(), token.end(), token_char)) {
    return Unexpected{"--token-file " + path +
                      ": the token may hold only letters, digits and - . _ ~ (one line)"};
  }
  return token;
}

}  // namespace vellumor
