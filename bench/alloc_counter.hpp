#pragma once
// Heap allocations made by this process so far (operator new replaced).

#include <cstdint>

namespace vellumor::bench {

std::uint64_t allocation_count();

// Allocations made while it lives; report them per iteration as a counter.
class AllocationScope {
 public:
  AllocationScope() : start_(allocation_count()) {}
  [[nodiscard]] std::uint64_t count() const { return allocation_count() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace vellumor::bench
