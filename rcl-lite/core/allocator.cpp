// The default allocator and string duplication.
#include <cstdlib>
#include <cstring>

#include "entry.hpp"
#include "internal.hpp"
#include "rcutils/allocator.h"
#include "rcutils/strdup.h"

namespace vellumor::rcl_lite {
namespace {

// These four ignore the state argument, which is why default_allocator can leave it null.
void* allocate(size_t size, void*) { return std::malloc(size); }
void deallocate(void* pointer, void*) { std::free(pointer); }
void* reallocate(void* pointer, size_t size, void*) { return std::realloc(pointer, size); }
void* zero_allocate(size_t count, size_t size, void*) { return std::calloc(count, size); }

}  // namespace

rcutils_allocator_t default_allocator() { return {allocate, deallocate, reallocate, zero_allocate, nullptr}; }

// Copies exactly length bytes and adds the terminator, so text itself need not be terminated. The
// caller owns the result and must release it with the same allocator; null means the allocation
// failed.
char* duplicate(const char* text, std::size_t length, rcutils_allocator_t allocator) {
  auto* copy = static_cast<char*>(allocator.allocate(length + 1, allocator.state));
  if (copy == nullptr) return nullptr;
  // Skipped for length 0 because memcpy must not be given a null pointer, even for no bytes.
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace vellumor::rcl_lite

using namespace vellumor::rcl_lite;

extern "C" {

// All function pointers are null here, so it must be filled in before use.
rcutils_allocator_t rcutils_get_zero_initialized_allocator(void) { return {}; }

rcutils_allocator_t rcutils_get_default_allocator(void) {
  note("rcutils_get_default_allocator");
  return default_allocator();
}

bool rcutils_allocator_is_valid(const rcutils_allocator_t* allocator) {
  return allocator_is_valid(allocator);
}

char* rcutils_strdup(const char* str, rcutils_allocator_t allocator) {
  if (str == nullptr) return nullptr;
  return duplicate(str, std::strlen(str), allocator);
}

char* rcutils_strndup(const char* str, size_t max_length, rcutils_allocator_t allocator) {
  if (str == nullptr) return nullptr;
  // Stops at the terminator or at max_length, whichever comes first: "abcdef" with 3 gives "abc",
  // "ab" with 3 gives "ab".
  return duplicate(str, strnlen(str, max_length), allocator);
}

}  // extern "C"
