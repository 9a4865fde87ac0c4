#pragma once
// Resizing a list without losing the storage of the entries it gives up.

#include <cstddef>
#include <utility>
#include <vector>

namespace vellumor {

// Makes `list` hold n entries: those it gives up go to `spare`, and those it
// gains come from there, so the strings and lists inside them are reused
// rather than freed and allocated again.
template <class T>
void resize_keeping(std::vector<T>& list, std::size_t n, std::vector<T>& spare) {
  while (list.size() > n) {
    spare.push_back(std::move(list.back()));
    list.pop_back();
  }
  list.reserve(n);
  while (list.size() < n) {
    if (spare.empty()) {
      list.emplace_back();
    } else {
      list.push_back(std::move(spare.back()));
      spare.pop_back();
    }
  }
}

}  // namespace vellumor
