// SPDX-License-Identifier: MIT
// KeyTable: the string-keyed table of hashes and of the language's tables.
// Ten buckets, each an unbalanced search tree; the iteration order that this
// structure gives (table order) is observable, so it must not be replaced by
// a growing or balanced table. Every operation is a loop: a degenerate tree
// is a long list, and walking it must not use the call stack.
//
// Keys that arrive in hash order make a bucket's tree one long chain, and a
// plain walk then costs the chain's length per operation. Once a walk gets
// long, the bucket gets a sorted index of its entries that finds the same
// attachment point in logarithmic time, so the trees keep exactly the shape
// (and the table its order) that plain insertion gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory_resource>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/arena.h"

namespace kesp {

/// The table's key hash, in wrapping 32-bit arithmetic.
inline std::uint32_t keyTableHash(std::string_view key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t n = key.size();
  std::uint32_t h = 0;
  while (n >= 4) {
    std::uint32_t word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                         std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    h = h * 9 + word;
    p += 4;
    n -= 4;
  }
  switch (n) {
    case 1: h = h * 9 + p[0]; break;
    case 2: h = h * 9 + p[0] + 256u * p[1]; break;
    case 3: h = h * 9 + 256u * p[0] + 65536u * p[1] + p[2]; break;
    default: break;
  }
  return h;
}

/// Orders key a (hash ha) against key b (hash hb): negative, zero or positive.
inline int keyTableCompare(std::uint32_t ha, std::string_view a, std::uint32_t hb,
                           std::string_view b) {
  auto c = static_cast<std::int32_t>(ha - hb);
  if (c != 0) return c < 0 ? -1 : 1;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  int m = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (m != 0) return m < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class V>
class KeyTable {
 public:
  static constexpr int kBuckets = 10;

  /// Entries come from `resource`; for the arena nothing is ever released.
  explicit KeyTable(std::pmr::memory_resource* resource = HeapResource::instance())
      : resource_(resource) {}
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  KeyTable(KeyTable&& other) noexcept
      : resource_(other.resource_),
        buckets_(std::exchange(other.buckets_, nullptr)),
        indexes_(std::exchange(other.indexes_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        occupied_(std::exchange(other.occupied_, 0)) {}
  ~KeyTable() { release(); }

  /// Replaces the value of a present key in place; otherwise attaches a new
  /// entry below the last node visited. The key's bytes are not copied.
  void assign(std::string_view key, V value) {
    std::uint32_t h = keyTableHash(key);
    if (!buckets_) {
      void* p = resource_->allocate(sizeof(Node*) * kBuckets, alignof(Node*));
      buckets_ = static_cast<Node**>(p);
      for (int i = 0; i < kBuckets; ++i) buckets_[i] = nullptr;
    }
    int bucket = static_cast<int>(h % kBuckets);
    if (Index* index = indexOf(bucket)) {
      assignIndexed(*index, bucket, key, h, std::move(value));
      return;
    }
    Node** link = &buckets_[bucket];
    occupied_ |= static_cast<std::uint16_t>(1u << bucket);
    std::size_t steps = 0;
    while (Node* n = *link) {
      int c = keyTableCompare(h, key, n->hash, n->key);
      if (c == 0) {
        n->value = std::move(value);
        return;
      }
      link = c < 0 ? &n->lower : &n->higher;
      ++steps;
    }
    *link = newNode(key, h, std::move(value));
    if (steps >= kIndexAfterSteps) buildIndex(bucket);
  }

  /// The value stored under key, or null; never inserts.
  const V* find(std::string_view key) const {
    if (!buckets_) return nullptr;
    std::uint32_t h = keyTableHash(key);
    int bucket = static_cast<int>(h % kBuckets);
    if (const Index* index = indexOf(bucket)) {
      const Node* root = buckets_[bucket];
      int c = keyTableCompare(h, key, root->hash, root->key);
      if (c == 0) return &root->value;
      const Side& side = c < 0 ? index->lower : index->higher;
      auto it = side.find(SideKey{offset(c < 0, root->hash, h), key});
      return it == side.end() ? nullptr : &it->second->value;
    }
    for (const Node* n = buckets_[bucket]; n;) {
      int c = keyTableCompare(h, key, n->hash, n->key);
      if (c == 0) return &n->value;
      n = c < 0 ? n->lower : n->higher;
    }
    return nullptr;
  }
  V* find(std::string_view key) {
    return const_cast<V*>(std::as_const(*this).find(key));
  }

  std::size_t count() const { return count_; }

  /// Where the entries come from.
  std::pmr::memory_resource* resource() const { return resource_; }

  /// Calls visit(key, value) for every entry in table order: buckets 0 to 9,
  /// each tree node before its higher subtree, that before its lower one.
  /// Stops early when visit returns false; returns whether it ran to the end.
  template <class Visit>
  bool forEach(Visit&& visit) const {
    if (!buckets_) return true;
    // Lower subtrees still to visit. The language walks a table on every
    // call, so shallow trees get by without the heap.
    const Node* inlined[32];
    std::size_t size = 0;
    std::vector<const Node*> spilled;
    // Only the buckets that hold entries, in ascending order.
    for (unsigned rest = occupied_; rest != 0; rest &= rest - 1) {
      const Node* n = buckets_[std::countr_zero(rest)];
      while (n || size > 0 || !spilled.empty()) {
        if (!n) {
          if (!spilled.empty()) {
            n = spilled.back();
            spilled.pop_back();
          } else {
            n = inlined[--size];
          }
        }
        if (!visit(std::string_view(n->key), static_cast<const V&>(n->value))) return false;
        if (n->lower) {
          if (!n->higher) {
            n = n->lower;
            continue;
          }
          if (size < std::size(inlined)) inlined[size++] = n->lower;
          else spilled.push_back(n->lower);
        }
        n = n->higher;
      }
    }
    return true;
  }

 private:
  struct Node {
    std::string_view key;
    std::uint32_t hash;
    V value;
    Node* lower;
    Node* higher;
  };

  // A walk of this many steps makes the bucket build its index.
  static constexpr std::size_t kIndexAfterSteps = 48;

  // Below the bucket's root the tree comparison agrees with one linear
  // order per side: hashes as distances around the 32-bit circle from a
  // point fixed by the root's hash, then the key's bytes. On the lower side
  // those distances span 2^31 + 1 values, and only two hashes exactly 2^31
  // apart would compare against that order; hashes in one bucket differ by
  // a multiple of 10, and 2^31 is not one, so no bucket holds such a pair.
  struct SideKey {
    std::uint32_t offset;
    std::string_view key;
  };
  struct SideLess {
    bool operator()(const SideKey& a, const SideKey& b) const {
      if (a.offset != b.offset) return a.offset < b.offset;
      return keyTableCompare(0, a.key, 0, b.key) < 0;
    }
  };
  using Side = std::pmr::map<SideKey, Node*, SideLess>;
  struct Index {
    explicit Index(std::pmr::memory_resource* r) : lower(r), higher(r) {}
    Side lower;
    Side higher;
  };

  static std::uint32_t offset(bool lowerSide, std::uint32_t rootHash, std::uint32_t h) {
    return lowerSide ? h - rootHash + 0x80000000u : h - rootHash;
  }

  Node* newNode(std::string_view key, std::uint32_t h, V value) {
    void* p = resource_->allocate(sizeof(Node), alignof(Node));
    ++count_;
    return ::new (p) Node{key, h, std::move(value), nullptr, nullptr};
  }

  const Index* indexOf(int bucket) const { return indexes_ ? indexes_[bucket] : nullptr; }
  Index* indexOf(int bucket) { return indexes_ ? indexes_[bucket] : nullptr; }

  void buildIndex(int bucket) {
    if (!indexes_) {
      void* p = resource_->allocate(sizeof(Index*) * kBuckets, alignof(Index*));
      indexes_ = static_cast<Index**>(p);
      for (int i = 0; i < kBuckets; ++i) indexes_[i] = nullptr;
    }
    void* p = resource_->allocate(sizeof(Index), alignof(Index));
    Index* index = ::new (p) Index(resource_);
    indexes_[bucket] = index;
    Node* root = buckets_[bucket];
    std::vector<Node*> pending;
    for (bool lowerSide : {true, false}) {
      Side& side = lowerSide ? index->lower : index->higher;
      if (Node* top = lowerSide ? root->lower : root->higher) pending.push_back(top);
      while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        side.emplace(SideKey{offset(lowerSide, root->hash, n->hash), n->key}, n);
        if (n->lower) pending.push_back(n->lower);
        if (n->higher) pending.push_back(n->higher);
      }
    }
  }

  // The plain walk would stop at the free child slot of the new key's
  // neighbour in the side's order: the predecessor's higher slot or the
  // successor's lower one, whichever is free.
  void assignIndexed(Index& index, int bucket, std::string_view key, std::uint32_t h, V value) {
    Node* root = buckets_[bucket];
    int c = keyTableCompare(h, key, root->hash, root->key);
    if (c == 0) {
      root->value = std::move(value);
      return;
    }
    bool lowerSide = c < 0;
    Side& side = lowerSide ? index.lower : index.higher;
    SideKey sk{offset(lowerSide, root->hash, h), key};
    auto next = side.lower_bound(sk);
    if (next != side.end() && !SideLess{}(sk, next->first)) {
      next->second->value = std::move(value);
      return;
    }
    Node** link;
    if (side.empty()) {
      link = lowerSide ? &root->lower : &root->higher;
    } else if (next != side.begin() && !std::prev(next)->second->higher) {
      link = &std::prev(next)->second->higher;
    } else {
      link = &next->second->lower;
    }
    Node* n = newNode(key, h, std::move(value));
    *link = n;
    side.emplace_hint(next, sk, n);
  }

  void release() {
    if (!buckets_) return;
    if (indexes_) {
      for (int b = 0; b < kBuckets; ++b) {
        if (!indexes_[b]) continue;
        indexes_[b]->~Index();
        resource_->deallocate(indexes_[b], sizeof(Index), alignof(Index));
      }
      resource_->deallocate(indexes_, sizeof(Index*) * kBuckets, alignof(Index*));
      indexes_ = nullptr;
    }
    // Rotating each lower child up turns a tree into a chain along the
    // higher links, freed node by node: no stack, no heap, whatever the
    // tree's shape. The language frees a small table on every call.
    for (unsigned rest = occupied_; rest != 0; rest &= rest - 1) {
      Node* n = buckets_[std::countr_zero(rest)];
      while (n) {
        if (Node* lower = n->lower) {
          n->lower = lower->higher;
          lower->higher = n;
          n = lower;
          continue;
        }
        Node* next = n->higher;
        n->~Node();
        resource_->deallocate(n, sizeof(Node), alignof(Node));
        n = next;
      }
    }
    resource_->deallocate(buckets_, sizeof(Node*) * kBuckets, alignof(Node*));
    buckets_ = nullptr;
    count_ = 0;
    occupied_ = 0;
  }

  std::pmr::memory_resource* resource_;
  Node** buckets_ = nullptr;
  Index** indexes_ = nullptr;  // per bucket, built once its walks get long
  std::uint32_t count_ = 0;     // entries: documents and tables stay far below 2^32
  std::uint16_t occupied_ = 0;  // bit b set once bucket b has a root
};

}  // namespace kesp
