/* rcl-lite: string duplication with an rcutils allocator. */
#ifndef RCUTILS__STRDUP_H_
#define RCUTILS__STRDUP_H_

#include <stddef.h>

#include "rcutils/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A copy of str made with the allocator, or NULL for a NULL str or a failed allocation. */
RCUTILS_PUBLIC char* rcutils_strdup(const char* str, rcutils_allocator_t allocator);

/* Like rcutils_strdup, copying at most max_length bytes and adding a NUL. */
RCUTILS_PUBLIC char* rcutils_strndup(const char* str, size_t max_length, rcutils_allocator_t allocator);

#ifdef __cplusplus
}
#endif

#endif
