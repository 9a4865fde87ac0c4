#pragma once
// Memory for the graph queries' C results, carved from blocks that are kept and reused.
//
// A graph query hands the client library an allocator; the library allocates the result with it
// and the result's fini frees it through the same allocator (stored in the result, or passed
// again). Every result is converted and released within its query, so one query's allocations are
// all free before the next query starts: the arena then rewinds and the next query reuses the same
// bytes. A sample of a large graph thus costs no malloc or free for its C results once the blocks
// have grown to the largest single result.
//
// If the library keeps something past its query (nothing released, or never released at all), the
// arena does not rewind under it; once its blocks reach the carve limit it hands further requests to
// the backing allocator, so such a leak costs what it would cost without the arena.

#include <rcutils/allocator.h>

#include <cstddef>
#include <vector>

namespace vellumor {

class ResultArena {
 public:
  static constexpr std::size_t kFirstBlock = std::size_t{64} * 1024;
  static constexpr std::size_t kCarveLimit = std::size_t{64} * 1024 * 1024;

  explicit ResultArena(std::size_t carve_limit = kCarveLimit) : carve_limit_(carve_limit) {}
  ~ResultArena();
  ResultArena(const ResultArena&) = delete;
  ResultArena& operator=(const ResultArena&) = delete;

  // The allocator for one query, carving from this arena; `backing` (the default allocator)
  // provides the blocks. Rewinds first when everything handed out before has been freed.
  rcutils_allocator_t allocator_for_query(rcutils_allocator_t backing);

  // Allocations handed out and not yet freed.
  [[nodiscard]] std::size_t live() const { return live_; }
  // Bytes held in blocks.
  [[nodiscard]] std::size_t reserved() const { return reserved_; }

 private:
  struct Block {
    char* data = nullptr;
    std::size_t size = 0;
  };

  void* allocate(std::size_t size);
  void deallocate(void* pointer);
  void* reallocate(void* pointer, std::size_t size);
  void* zero_allocate(std::size_t count, std::size_t size);
  void* carve(std::size_t bytes);  // from a further block
  void select_block(std::size_t index);
  void rewind();
  void release_blocks();

  static void* allocate_fn(std::size_t size, void* state);
  static void deallocate_fn(void* pointer, void* state);
  static void* reallocate_fn(void* pointer, std::size_t size, void* state);
  static void* zero_allocate_fn(std::size_t count, std::size_t size, void* state);

  std::size_t carve_limit_;
  rcutils_allocator_t backing_{};
  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // index of the block being carved
  char* current_data_ = nullptr;
  std::size_t current_size_ = 0;
  std::size_t used_ = 0;  // bytes carved from it
  std::size_t live_ = 0;
  std::size_t reserved_ = 0;
};

}  // namespace vellumor
