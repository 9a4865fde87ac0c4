/* rcl-lite: the thread-local error state. */
#ifndef RCUTILS__ERROR_HANDLING_H_
#define RCUTILS__ERROR_HANDLING_H_

#include <stdbool.h>
#include <stddef.h>

#include "rcutils/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RCUTILS_ERROR_MESSAGE_MAX_LENGTH 1024

typedef struct rcutils_error_string_s {
  char str[RCUTILS_ERROR_MESSAGE_MAX_LENGTH];
} rcutils_error_string_t;

/* Sets this thread's error: "<error_string>, at <file>:<line_number>" when file is not NULL, the bare
   error_string otherwise; truncated to fit, always NUL-terminated. */
RCUTILS_PUBLIC void rcutils_set_error_state(const char* error_string, const char* file, size_t line_number);

/* This thread's error, or "error not set". */
RCUTILS_PUBLIC rcutils_error_string_t rcutils_get_error_string(void);

RCUTILS_PUBLIC bool rcutils_error_is_set(void);

RCUTILS_PUBLIC void rcutils_reset_error(void);

#define RCUTILS_SET_ERROR_MSG(msg) rcutils_set_error_state((msg), __FILE__, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
