#include "ros/result_arena.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vellumor {

namespace {

// In front of every allocation: its size, for reallocate, and where it came from. 16 bytes keep
// what follows aligned as malloc's results are.
struct alignas(16) Header {
  std::size_t size;
  bool from_backing;
};
static_assert(sizeof(Header) == 16);

constexpr std::size_t kAlignment = 16;

std::size_t round_up(std::size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

Header* header_of(void* pointer) { return static_cast<Header*>(pointer) - 1; }

}  // namespace

ResultArena::~ResultArena() {
  // Blocks still in use by something the library kept are left to it.
  if (live_ == 0) release_blocks();
}

rcutils_allocator_t ResultArena::allocator_for_query(rcutils_allocator_t backing) {
  backing_ = backing;
  if (live_ == 0) rewind();
  return rcutils_allocator_t{allocate_fn, deallocate_fn, reallocate_fn, zero_allocate_fn, this};
}

void ResultArena::rewind() {
  // Blocks added while one query grew past the others become one block of their total size, so
  // the next cycle carves from a single block.
  if (blocks_.size() > 1) {
    const std::size_t total = reserved_;
    release_blocks();
    if (void* data = backing_.allocate(total, backing_.state)) {
      blocks_.push_back(Block{static_cast<char*>(data), total});
      reserved_ = total;
    }
  }
  select_block(0);
}

void ResultArena::select_block(std::size_t index) {
  current_ = index;
  used_ = 0;
  current_data_ = index < blocks_.size() ? blocks_[index].data : nullptr;
  current_size_ = index < blocks_.size() ? blocks_[index].size : 0;
}

void ResultArena::release_blocks() {
  for (const Block& block : blocks_) backing_.deallocate(block.data, backing_.state);
  blocks_.clear();
  reserved_ = 0;
  select_block(0);
}

void* ResultArena::carve(std::size_t bytes) {
  if (current_ + 1 < blocks_.size() && bytes <= blocks_[current_ + 1].size) {
    select_block(current_ + 1);
    used_ = bytes;
    return current_data_;
  }
  const std::size_t size = std::max({kFirstBlock, bytes, blocks_.empty() ? 0 : 2 * blocks_.back().size});
  if (reserved_ + size > carve_limit_) return nullptr;
  void* data = backing_.allocate(size, backing_.state);
  if (data == nullptr) return nullptr;
  blocks_.push_back(Block{static_cast<char*>(data), size});
  reserved_ += size;
  select_block(blocks_.size() - 1);
  used_ = bytes;
  return data;
}

void* ResultArena::allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - 2 * kAlignment) return nullptr;
  const std::size_t bytes = round_up(sizeof(Header) + size);
  bool from_backing = false;
  void* raw;
  if (used_ + bytes <= current_size_) {  // the common case: the current block has room
    raw = current_data_ + used_;
    used_ += bytes;
  } else {
    raw = carve(bytes);
  }
  if (raw == nullptr) {
    raw = backing_.allocate(bytes, backing_.state);
    if (raw == nullptr) return nullptr;
    from_backing = true;
  }
  auto* header = static_cast<Header*>(raw);
  header->size = size;
  header->from_backing = from_backing;
  ++live_;
  return header + 1;
}

void ResultArena::deallocate(void* pointer) {
  if (pointer == nullptr) return;
  Header* header = header_of(pointer);
  --live_;
  if (header->from_backing) backing_.deallocate(header, backing_.state);
}

void* ResultArena::reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return allocate(size);
  const std::size_t old_size = header_of(pointer)->size;
  if (size <= old_size) return pointer;
  void* grown = allocate(size);
  if (grown == nullptr) return nullptr;  // the old allocation stays valid, as with realloc
  std::memcpy(grown, pointer, old_size);
  deallocate(pointer);
  return grown;
}

void* ResultArena::zero_allocate(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* out = allocate(count * size);
  if (out == nullptr) return nullptr;
  // Mostly a few pointers (the arrays of a result): cheaper in words than through memset.
  if (count * size <= 64 && count * size % sizeof(std::uint64_t) == 0) {
    auto* words = static_cast<std::uint64_t*>(out);
    for (std::size_t i = 0; i < count * size / sizeof(std::uint64_t); ++i) words[i] = 0;
  } else {
    std::memset(out, 0, count * size);
  }
  return out;
}

void* ResultArena::allocate_fn(std::size_t size, void* state) {
  return static_cast<ResultArena*>(state)->allocate(size);
}
void ResultArena::deallocate_fn(void* pointer, void* state) {
  static_cast<ResultArena*>(state)->deallocate(pointer);
}
void* ResultArena::reallocate_fn(void* pointer, std::size_t size, void* state) {
  return static_cast<ResultArena*>(state)->reallocate(pointer, size);
}
void* ResultArena::zero_allocate_fn(std::size_t count, std::size_t size, void* state) {
  return static_cast<ResultArena*>(state)->zero_allocate(count, size);
}

}  // namespace vellumor
