#pragma once
// A scripted write(2): each call takes the next step, then everything is accepted.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace vellumor::testing {

struct WriteStep {
  std::size_t accept = 0;  // bytes taken when `error` is 0
  int error = 0;           // errno to fail with
};

struct FakeWrite {
  std::vector<WriteStep> steps;
  std::string written;
  std::size_t calls = 0;

  static FakeWrite*& current() {
    static FakeWrite* fake = nullptr;
    return fake;
  }

  static ssize_t write(int, const void* data, std::size_t size) {
    FakeWrite& fake = *current();
    std::size_t step = fake.calls++;
    std::size_t accept = size;
    if (step < fake.steps.size()) {
      if (fake.steps[step].error != 0) {
        errno = fake.steps[step].error;
        return -1;
      }
      accept = std::min(size, fake.steps[step].accept);
    }
    fake.written.append(static_cast<const char*>(data), accept);
    return static_cast<ssize_t>(accept);
  }
};

// Installs a fake for the scope of a test.
class ScopedFakeWrite {
 public:
  explicit ScopedFakeWrite(std::vector<WriteStep> steps = {}) {
    fake_.steps = std::move(steps);
    FakeWrite::current() = &fake_;
  }
  ~ScopedFakeWrite() { FakeWrite::current() = nullptr; }
  FakeWrite& operator*() { return fake_; }
  FakeWrite* operator->() { return &fake_; }

 private:
  FakeWrite fake_;
};

}  // namespace vellumor::testing
