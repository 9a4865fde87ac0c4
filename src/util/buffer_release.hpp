#pragma once
// Buffers that keep their storage from record to record, so that steady output allocates
// nothing, would otherwise keep the peak of the largest record ever written for the rest of the
// run. Every such buffer of the record writers and the binary encoder follows one rule: once a
// record is done, storage grown past kKeptBufferBytes is given back.

#include <cstddef>

namespace vellumor {

inline constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

template <class Container>
void release_if_grown(Container& buffer) {
  if (buffer.capacity() * sizeof(typename Container::value_type) > kKeptBufferBytes) Container().swap(buffer);
}

}  // namespace vellumor
