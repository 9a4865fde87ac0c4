/* rcl-lite: an array of C strings owned through an allocator. */
#ifndef RCUTILS__TYPES__STRING_ARRAY_H_
#define RCUTILS__TYPES__STRING_ARRAY_H_

#include <stddef.h>

#include "rcutils/allocator.h"
#include "rcutils/types/rcutils_ret.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rcutils_string_array_s {
  size_t size;
  char** data;
  rcutils_allocator_t allocator;
} rcutils_string_array_t;

/* size 0, data NULL, a zero-initialised allocator. */
RCUTILS_PUBLIC rcutils_string_array_t rcutils_get_zero_initialized_string_array(void);

/* size NULL strings, allocated with (and remembering) the allocator. */
RCUTILS_PUBLIC RCUTILS_WARN_UNUSED rcutils_ret_t rcutils_string_array_init(
    rcutils_string_array_t* string_array, size_t size, const rcutils_allocator_t* allocator);

/* Releases every string and the array; a NULL data pointer is nothing to release. */
RCUTILS_PUBLIC RCUTILS_WARN_UNUSED rcutils_ret_t
rcutils_string_array_fini(rcutils_string_array_t* string_array);

#ifdef __cplusplus
}
#endif

#endif
