/*
 * Writes a whole buffer to a file descriptor and renders a failed write as text. The loop in
 * write_all repeats until no bytes are left or an error ends it, and WriteError carries the errno
 * value, or 0 when a write made no progress. The to_string function turns that code into a line
 * using os_error_kind and the system's own message.
 */
#include "util/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vellumor {

std::string_view os_error_kind(int code) {
  switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case E2BIG: return "ArgumentListTooLong";
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a separate case for it would not
    // compile.
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EBUSY: return "ResourceBusy";
    case EEXIST: return "AlreadyExists";
    case EXDEV: return "CrossesDevices";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EINVAL: return "InvalidInput";
    case ETXTBSY: return "ExecutableFileBusy";
    case EFBIG: return "FileTooLarge";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EROFS: return "ReadOnlyFilesystem";
    case EMLINK: return "TooManyLinks";
    case EPIPE: return "BrokenPipe";
    case EDEADLK: return "Deadlock";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSYS: return "Unsupported";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNRESET: return "ConnectionReset";
    case ENOTCONN: return "NotConnected";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case EHOSTUNREACH: return "HostUnreachable";
    case ESTALE: return "StaleNetworkFileHandle";
    case EDQUOT: return "FilesystemQuotaExceeded";
    default: return "Uncategorized";
  }
}

// On Linux code 32 gives: Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }. Code 0 is no
// errno value, so it gets its own text.
std::string to_string(WriteError error) {
  if (error.code == 0) return R"(Error { kind: WriteZero, message: "failed to write whole buffer" })";
  std::string text = "Os { code: " + std::to_string(error.code) + ", kind: ";
  text += os_error_kind(error.code);
  text += ", message: \"";
  text += std::system_category().message(error.code);
  text += "\" }";
  return text;
}

Status<WriteError> write_all(int fd, std::string_view bytes, WriteFunction write_fn) {
  // A replacement function must follow the contract of write: a count, or a negative result with
  // errno set.
  if (write_fn == nullptr) write_fn = ::write;
  while (!bytes.empty()) {
    ssize_t written = write_fn(fd, bytes.data(), bytes.size());
    if (written > 0) {
      // A write may take only part of the buffer: if 4 of 10 bytes go out, the next call offers
      // the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // Retrying after a zero count could loop forever, so it is reported as an error.
    if (written == 0) return Unexpected{WriteError{0}};
    int code = errno;
    // A signal interrupted the call before anything was written, so the same bytes are offered
    // again. EAGAIN is not retried and goes back to the caller as an error.
    if (code == EINTR) continue;
    // A descriptor that is not open for writing counts as success, and the remaining bytes are
    // dropped.
    if (code == EBADF) return {};
    return Unexpected{WriteError{code}};
  }
  return {};
}

Status<WriteError> write_all(int fd, std::span<const std::uint8_t> bytes, WriteFunction write_fn) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), write_fn);
}

}  // namespace vellumor
