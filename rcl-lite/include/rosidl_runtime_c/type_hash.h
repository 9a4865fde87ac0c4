/* rcl-lite: the hash of a ROS interface type description. */
#ifndef ROSIDL_RUNTIME_C__TYPE_HASH_H_
#define ROSIDL_RUNTIME_C__TYPE_HASH_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROSIDL_TYPE_HASH_SIZE 32
#define ROSIDL_TYPE_HASH_VERSION_UNSET 0

typedef struct rosidl_type_hash_s {
  uint8_t version;
  uint8_t value[ROSIDL_TYPE_HASH_SIZE];
} rosidl_type_hash_t;

#ifdef __cplusplus
}
#endif

#endif
