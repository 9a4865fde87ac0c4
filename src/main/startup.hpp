#pragma once
// The pieces of start-up that know nothing of ROS.

#include <string>
#include <string_view>

namespace vellumor {

// Node name and namespace as cut from the node argument.
struct NodePath {
  std::string name;
  std::string namespace_;
  bool operator==(const NodePath&) const = default;
};

// Cuts at every "/", drops empty pieces: the first piece is the name, the
// second the namespace, the rest is ignored; a missing piece is empty. The
// client library judges the result.
NodePath split_node_argument(std::string_view node);

// A vanished reader must show up as a write error, not kill the process.
void ignore_broken_pipe();

// Opens /dev/null on a closed standard output or error, so that no socket or
// file opened later takes descriptor 1 or 2 and receives our records.
void guard_standard_streams();

// Writes all of `text` to `fd`; a failure is ignored (help and version text).
void write_ignoring_errors(int fd, std::string_view text);

}  // namespace vellumor
