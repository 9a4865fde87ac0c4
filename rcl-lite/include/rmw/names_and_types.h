/* rcl-lite: names, each with its list of type names. */
#ifndef RMW__NAMES_AND_TYPES_H_
#define RMW__NAMES_AND_TYPES_H_

#include <stddef.h>

#include "rcutils/allocator.h"
#include "rcutils/types/string_array.h"
#include "rmw/ret_types.h"
#include "rmw/visibility_control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RMW_PUBLIC_TYPE rmw_names_and_types_s {
  rcutils_string_array_t names;
  rcutils_string_array_t* types; /* names.size arrays, one per name */
} rmw_names_and_types_t;

RMW_PUBLIC rmw_names_and_types_t rmw_get_zero_initialized_names_and_types(void);

/* RMW_RET_OK when names is empty and types is NULL, RMW_RET_INVALID_ARGUMENT otherwise. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_names_and_types_check_zero(rmw_names_and_types_t* names_and_types);

/* size NULL names and size empty type arrays. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_names_and_types_init(rmw_names_and_types_t* names_and_types,
                                                              size_t size, rcutils_allocator_t* allocator);

/* Releases the names and the type arrays (as many as names.size) and leaves the structure zeroed; copes
   with a NULL names.data or types. */
RMW_PUBLIC RMW_WARN_UNUSED rmw_ret_t rmw_names_and_types_fini(rmw_names_and_types_t* names_and_types);

#ifdef __cplusplus
}
#endif

#endif
