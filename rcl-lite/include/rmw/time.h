/* rcl-lite: rmw durations. */
#ifndef RMW__TIME_H_
#define RMW__TIME_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Durations as seconds plus nanoseconds, with brace initialisers for the infinite and the
   unspecified value. */
typedef struct rmw_time_s {
  uint64_t sec;
  uint64_t nsec;
} rmw_time_t;

/* Joined, the pair is 9223372036854775807 ns, the largest signed 64-bit count. */
#define RMW_DURATION_INFINITE \
  { 9223372036LL, 854775807LL }
#define RMW_DURATION_UNSPECIFIED \
  { 0LL, 0LL }

#ifdef __cplusplus
}
#endif

#endif
