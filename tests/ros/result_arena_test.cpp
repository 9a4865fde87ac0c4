/*
 * Checks that the arena serves a query's allocations from memory it keeps, and rewinds that memory
 * once everything handed out has come back. Each query starts with allocator_for_query, which
 * wraps a backing allocator; the tests allocate and release through the returned rcutils
 * allocator, as a library would. Backing counts the traffic underneath, so a test can tell reuse
 * from fresh memory, while live() and reserved() show the arena's own bookkeeping.
 */
#include "ros/result_arena.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellumor {
namespace {

// The default allocator's stand-in, counting what it hands out; `fail` makes it refuse.
struct Backing {
  // Counts calls to allocate only; reallocate and zero_allocate pass through uncounted and ignore
  // `fail`.
  int allocations = 0;
  int releases = 0;
  bool fail = false;

  // The returned struct carries `this` as its state, so the Backing must stay in place and outlive
  // every user of it. The tests declare it before the arena, which is therefore destroyed first.
  rcutils_allocator_t allocator() {
    return rcutils_allocator_t{
        [](std::size_t size, void* state) -> void* {
          auto* self = static_cast<Backing*>(state);
          if (self->fail) return nullptr;
          ++self->allocations;
          return std::malloc(size);
        },
        [](void* pointer, void* state) {
          if (pointer != nullptr) ++static_cast<Backing*>(state)->releases;
          std::free(pointer);
        },
        [](void* pointer, std::size_t size, void*) { return std::realloc(pointer, size); },
        [](std::size_t count, std::size_t size, void*) { return std::calloc(count, size); }, this};
  }
};

// One query's worth of allocations of a result, each written over its whole size, as a library
// fills its result (a size of 0 gets a pointer never written through).
std::vector<void*> allocate_result(rcutils_allocator_t allocator) {
  std::vector<void*> out;
  // Sizes such as 7 leave the next free byte unaligned, so the following pointer is right only if
  // the arena rounds up. The whole set comes to 4227 bytes.
  for (std::size_t size : {24, 7, 100, 0, 4096}) {
    out.push_back(allocator.allocate(size, allocator.state));
    if (out.back() != nullptr) std::memset(out.back(), 0xAB, size);
  }
  return out;
}

void release(rcutils_allocator_t allocator, const std::vector<void*>& pointers) {
  for (void* pointer : pointers) allocator.deallocate(pointer, allocator.state);
}

TEST(ResultArena, EachQueryReusesTheMemoryOfTheLastOnceItIsReleased) {
  Backing backing;
  ResultArena arena;
  std::vector<void*> first;
  for (int query = 0; query < 100; ++query) {
    rcutils_allocator_t allocator = arena.allocator_for_query(backing.allocator());
    std::vector<void*> result = allocate_result(allocator);
    for (void* pointer : result) {
      ASSERT_NE(pointer, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer) % 16, 0u);
    }
    if (query == 0) first = result;
    // The same five addresses in the same order: the arena went back to its start instead of
    // continuing behind the last result.
    EXPECT_EQ(result, first) << "query " << query;
    // The request for 0 bytes counts as live too, and so has to be released like the others.
    EXPECT_EQ(arena.live(), result.size());
    release(allocator, result);
    EXPECT_EQ(arena.live(), 0u);
  }
  EXPECT_EQ(backing.allocations, 1);
}

TEST(ResultArena, GrowingPastABlockEndsInOneBlockOfTheTotal) {
  Backing backing;
  ResultArena arena;
  for (int query = 0; query < 3; ++query) {
    rcutils_allocator_t allocator = arena.allocator_for_query(backing.allocator());
    std::vector<void*> result;
    // 100 times 3000 bytes is 300,000 per query, enough to outgrow the first block.
    for (int i = 0; i < 100; ++i) result.push_back(allocator.allocate(3000, allocator.state));
    release(allocator, result);
  }
  // 300 kB: the first query added blocks, the second rewound them into one, the third needed no more.
  EXPECT_EQ(backing.allocations - backing.releases, 1);
  EXPECT_GE(arena.reserved(), 300'000u);
}

TEST(ResultArena, ReallocateKeepsTheContentsAndZeroAllocateZeroes) {
  Backing backing;
  ResultArena arena;
  rcutils_allocator_t allocator = arena.allocator_for_query(backing.allocator());
  auto* text = static_cast<char*>(allocator.allocate(6, allocator.state));
  std::memcpy(text, "hello", 6);
  text = static_cast<char*>(allocator.reallocate(text, 1000, allocator.state));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(allocator.reallocate(text, 3, allocator.state), text);  // shrinking keeps the place
  auto* zeros = static_cast<unsigned char*>(allocator.zero_allocate(100, 8, allocator.state));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(zeros[i], 0) << i;
  // The product doesn't fit in size_t, so the request must be refused rather than served with a
  // wrapped size.
  EXPECT_EQ(allocator.zero_allocate(SIZE_MAX / 2, 4, allocator.state), nullptr);
  // The text and the zeros. Reallocating didn't add to the count, nor did the refused request.
  EXPECT_EQ(arena.live(), 2u);
  allocator.deallocate(text, allocator.state);
  allocator.deallocate(zeros, allocator.state);
  allocator.deallocate(nullptr, allocator.state);
  EXPECT_EQ(arena.live(), 0u);
}

TEST(ResultArena, WhatALibraryKeepsIsNeverReusedAndALeakStaysBounded) {
  Backing backing;
  constexpr std::size_t kLimit = 256 * 1024;
  ResultArena arena(kLimit);
  rcutils_allocator_t allocator = arena.allocator_for_query(backing.allocator());
  auto* kept = static_cast<char*>(allocator.allocate(32, allocator.state));
  std::memcpy(kept, "kept by the library", 20);
  // `kept` is still live, so the arena can't rewind and every query needs new room: 200 times 4227
  // bytes is 845,400, well beyond the limit of 262,144.
  for (int query = 0; query < 200; ++query) {
    allocator = arena.allocator_for_query(backing.allocator());
    release(allocator, allocate_result(allocator));
  }
  EXPECT_STREQ(kept, "kept by the library");
  EXPECT_LE(arena.reserved(), kLimit);
  EXPECT_EQ(arena.live(), 1u);
  // Past the limit, each request came from the backing allocator and went back to it.
  EXPECT_GT(backing.releases, 0);
  // Released through the allocator of a later query than the one that handed it out, and still
  // counted off.
  allocator.deallocate(kept, allocator.state);
  EXPECT_EQ(arena.live(), 0u);
}

TEST(ResultArena, ABackingAllocatorThatRefusesMakesAllocationFail) {
  Backing backing;
  backing.fail = true;
  ResultArena arena;
  rcutils_allocator_t allocator = arena.allocator_for_query(backing.allocator());
  EXPECT_EQ(allocator.allocate(10, allocator.state), nullptr);
  // The null has to be noticed before zeroing, or the fill would write through it.
  EXPECT_EQ(allocator.zero_allocate(1, 10, allocator.state), nullptr);
  EXPECT_EQ(arena.live(), 0u);
}

}  // namespace
}  // namespace vellumor
