#pragma once
// A map that yields its entries in insertion order and finds them by hash.
//
// Insertion order keeps the agent's output reproducible from run to run (the
// order the client library gave); the hash index keeps every lookup O(1). The
// index is open addressing over 32-bit entry positions: a lookup allocates
// nothing, and a map is only ever built up, never erased from.
//
// Hand-written although tsl::ordered_map (libtsl-ordered-map-dev) has the same
// design and, in bench/model/hash_map_bench, the same speed (1,000 topic names:
// built in 99 us here, 92 us there; every key looked up in 20 us, 22 us there).
// What it lacks: its operator== compares entries in order, while two samples
// whose client library listed the same endpoints in another order must compare
// equal (no event); and it cannot hand its entries over (take_entries).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/resize_keeping.hpp"

namespace vellumor {

template <class K>
struct KeyHash {
  std::size_t operator()(const K& key) const { return std::hash<K>{}(key); }
};

template <>
struct KeyHash<std::string> {
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

template <class K, class V, class Hash = KeyHash<K>>
class HashMap {
 public:
  struct Entry {
    K key;
    V value;
    bool operator==(const Entry&) const = default;
  };
  using const_iterator = typename std::vector<Entry>::const_iterator;

  HashMap() = default;

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }

  void reserve(std::size_t count) {
    entries_.reserve(count);
    if (count * 2 > slots_.size()) rehash(count * 2);
  }

  void clear() {
    entries_.clear();
    slots_.assign(slots_.size(), kEmpty);
  }

  // Inserts the entry; an existing key keeps its place and takes the new value.
  V& insert_or_assign(K key, V value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) rehash((entries_.size() + 1) * 2);
    std::size_t slot = probe(key);
    if (slots_[slot] != kEmpty) {
      V& existing = entries_[slots_[slot]].value;
      existing = std::move(value);
      return existing;
    }
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(Entry{std::move(key), std::move(value)});
    return entries_.back().value;
  }

  // Makes the map hold `count` entries, assign(i, key, value) writing entry i
  // into the storage of the entry held there before (entries given up go to
  // `spare`, entries gained come from there), so refilling maps over and over
  // allocates nothing. Returns the position of the first key that repeats an
  // earlier one (the map then holds the entries before it), or `count` when
  // the keys are distinct.
  template <class Assign>
  std::size_t refill(std::size_t count, Assign assign, std::vector<Entry>& spare) {
    resize_keeping(entries_, count, spare);
    for (std::size_t i = 0; i < count; ++i) assign(i, entries_[i].key, entries_[i].value);
    std::size_t capacity = slots_.empty() ? 8 : slots_.size();
    while (capacity < count * 2) capacity *= 2;
    if (count != 0 || !slots_.empty()) slots_.assign(capacity, kEmpty);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t slot = probe(entries_[i].key);
      if (slots_[slot] != kEmpty) {
        resize_keeping(entries_, i, spare);
        return i;
      }
      slots_[slot] = static_cast<std::uint32_t>(i);
    }
    return count;
  }

  // Hands over the entries in insertion order and leaves the map empty, so
  // their keys and values can be moved on without a copy.
  [[nodiscard]] std::vector<Entry> take_entries() && {
    slots_.clear();
    return std::move(entries_);
  }

  template <class Key>
  [[nodiscard]] const V* find(const Key& key) const {
    if (entries_.empty()) return nullptr;
    std::uint32_t index = slots_[probe(key)];
    return index == kEmpty ? nullptr : &entries_[index].value;
  }

  template <class Key>
  [[nodiscard]] bool contains(const Key& key) const {
    return find(key) != nullptr;
  }

  // Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const HashMap& a, const HashMap& b) {
    if (a.size() != b.size()) return false;
    for (const Entry& entry : a.entries_) {
      const V* other = b.find(entry.key);
      if (other == nullptr || !(*other == entry.value)) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  template <class Key>
  std::size_t probe(const Key& key) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = Hash{}(key)&mask;
    while (slots_[slot] != kEmpty && !(entries_[slots_[slot]].key == key)) slot = (slot + 1) & mask;
    return slot;
  }

  void rehash(std::size_t at_least) {
    std::size_t capacity = 8;
    while (capacity < at_least) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    std::size_t mask = capacity - 1;
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      std::size_t slot = Hash{}(entries_[i].key) & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = i;
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace vellumor
