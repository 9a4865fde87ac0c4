/*
 * Checks that closed standard streams are pointed at /dev/null and that open ones are left as they
 * are. Each case runs in a forked child, because it closes or replaces descriptors the test runner
 * itself needs, and reports back through its exit status.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "main/startup.hpp"

namespace vellumor {
namespace {

// Compares device numbers, since a descriptor carries no path to compare.
bool is_dev_null(int fd) {
  struct stat opened {};
  struct stat null {};
  return ::fstat(fd, &opened) == 0 && ::stat("/dev/null", &null) == 0 && opened.st_rdev == null.st_rdev &&
         S_ISCHR(opened.st_mode);
}

// Runs `body` in a child process (it closes descriptors); its result is the exit status.
int in_child(const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which cannot pass for the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GuardStandardStreams, ClosedStreamsGetDevNullAndLaterFilesOtherNumbers) {
  for (const auto& closed : {std::vector<int>{1}, {2}, {1, 2}, {0, 1, 2}}) {
    EXPECT_EQ(in_child([&] {
                for (int fd : closed) ::close(fd);
                guard_standard_streams();
                // open takes the lowest free number, so a stream left closed would be filled by
                // this file.
                int later = ::open("/dev/zero", O_RDONLY);
                bool guarded = later != 1 && later != 2;
                for (int fd : closed) {
                  // Descriptor 0 is not checked, as the file just opened may have taken it.
                  if (fd != 0)
                    guarded = guarded && is_dev_null(fd) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY;
                }
                return guarded;
              }),
              0)
        << closed.size() << " closed";
  }
}

TEST(GuardStandardStreams, LeavesOpenStreamsAlone) {
  EXPECT_EQ(in_child([] {
              int pipe_fds[2];
              // The read end stays open in the child, so the later write of one byte has a reader
              // and succeeds.
              if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) != 1) return false;
              guard_standard_streams();
              return !is_dev_null(1) && ::write(1, "x", 1) == 1;
            }),
            0);
}

}  // namespace
}  // namespace vellumor
