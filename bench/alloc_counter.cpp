/*
 * Replaces the global operator new and delete so that a benchmark can read how often and how much
 * the process allocates. Both new forms go through counted_allocate and all four delete forms
 * through counted_free, which update two process-wide atomics that the query functions load.
 */
#include "alloc_counter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::int64_t> g_live_bytes{0};

// Each block carries its size in front, so a delete knows what it gives back
// (cheaper than asking malloc); the room keeps malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_allocate(std::size_t size) {
  // Counted before malloc runs, so a request that ends in bad_alloc counts too, though it adds no
  // live bytes.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size))) {
    *reinterpret_cast<std::size_t*>(block) = size;
    g_live_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return block + kHeader;
  }
  throw std::bad_alloc();
}

void counted_free(void* p) noexcept {
  // Deleting null is legal, and there is no header in front of it to read.
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)),
                         std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

std::uint64_t vellumor::bench::allocation_count() { return g_allocations.load(std::memory_order_relaxed); }
std::int64_t vellumor::bench::live_bytes() { return g_live_bytes.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The size passed in is ignored; the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
