/* rcl-lite: rcutils return codes. */
#ifndef RCUTILS__TYPES__RCUTILS_RET_H_
#define RCUTILS__TYPES__RCUTILS_RET_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the rcutils calls as a plain int: zero is success, and the other values are
   distinct, so callers compare with RCUTILS_RET_OK. */
typedef int rcutils_ret_t;

#define RCUTILS_RET_OK 0
#define RCUTILS_RET_WARN 1
#define RCUTILS_RET_ERROR 2
#define RCUTILS_RET_BAD_ALLOC 10
#define RCUTILS_RET_INVALID_ARGUMENT 11
#define RCUTILS_RET_NOT_ENOUGH_SPACE 12
#define RCUTILS_RET_NOT_INITIALIZED 13
#define RCUTILS_RET_NOT_FOUND 14

#ifdef __cplusplus
}
#endif

#endif
