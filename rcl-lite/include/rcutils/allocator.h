/* rcl-lite: the rcutils allocator. */
#ifndef RCUTILS__ALLOCATOR_H_
#define RCUTILS__ALLOCATOR_H_

#include <stdbool.h>
#include <stddef.h>

#include "rcutils/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rcutils_allocator_s {
  void* (*allocate)(size_t size, void* state);
  void (*deallocate)(void* pointer, void* state);
  void* (*reallocate)(void* pointer, size_t size, void* state);
  void* (*zero_allocate)(size_t number_of_elements, size_t size_of_element, void* state);
  void* state;
} rcutils_allocator_t;

/* All members null: not a usable allocator. */
RCUTILS_PUBLIC rcutils_allocator_t rcutils_get_zero_initialized_allocator(void);

/* malloc, free, realloc and calloc. */
RCUTILS_PUBLIC rcutils_allocator_t rcutils_get_default_allocator(void);

/* True when allocate, deallocate, reallocate and zero_allocate are all set. */
RCUTILS_PUBLIC bool rcutils_allocator_is_valid(const rcutils_allocator_t* allocator);

#ifdef __cplusplus
}
#endif

#endif
