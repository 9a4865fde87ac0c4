#pragma once
// Heap allocations made by this process so far, and the bytes they hold now
// (operator new replaced).

#include <cstdint>

namespace vellumor::bench {

std::uint64_t allocation_count();
// Bytes asked of operator new and not yet deleted: two readings around a
// structure's making give what it holds on the heap (malloc's own overhead
// left out).
std::int64_t live_bytes();

// Allocations made while it lives; report them per iteration as a counter.
class AllocationScope {
 public:
  AllocationScope() : start_(allocation_count()) {}
  [[nodiscard]] std::uint64_t count() const { return allocation_count() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace vellumor::bench
