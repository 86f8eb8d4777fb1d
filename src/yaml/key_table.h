// KeyTable: the string-keyed table of hashes and of the language's tables.
// Ten buckets, each an unbalanced search tree; the iteration order that this
// structure gives (table order) is observable, so it must not be replaced by
// a growing or balanced table. Every operation is a loop: a degenerate tree
// is a long list, and walking it must not use the call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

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
  explicit KeyTable(std::pmr::memory_resource* resource = std::pmr::new_delete_resource())
      : resource_(resource) {}
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  KeyTable(KeyTable&& other) noexcept
      : resource_(other.resource_),
        buckets_(std::exchange(other.buckets_, nullptr)),
        count_(std::exchange(other.count_, 0)) {}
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
    Node** link = &buckets_[h % kBuckets];
    while (Node* n = *link) {
      int c = keyTableCompare(h, key, n->hash, n->key);
      if (c == 0) {
        n->value = std::move(value);
        return;
      }
      link = c < 0 ? &n->lower : &n->higher;
    }
    void* p = resource_->allocate(sizeof(Node), alignof(Node));
    *link = ::new (p) Node{key, h, std::move(value), nullptr, nullptr};
    ++count_;
  }

  /// The value stored under key, or null; never inserts.
  const V* find(std::string_view key) const {
    if (!buckets_) return nullptr;
    std::uint32_t h = keyTableHash(key);
    for (const Node* n = buckets_[h % kBuckets]; n;) {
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

  /// Calls visit(key, value) for every entry in table order: buckets 0 to 9,
  /// each tree node before its higher subtree, that before its lower one.
  /// Stops early when visit returns false; returns whether it ran to the end.
  template <class Visit>
  bool forEach(Visit&& visit) const {
    if (!buckets_) return true;
    std::vector<const Node*> pending;
    for (int b = 0; b < kBuckets; ++b) {
      const Node* n = buckets_[b];
      while (n || !pending.empty()) {
        if (!n) {
          n = pending.back();
          pending.pop_back();
        }
        if (!visit(std::string_view(n->key), static_cast<const V&>(n->value))) return false;
        if (n->lower) {
          if (n->higher) pending.push_back(n->lower);
          else {
            n = n->lower;
            continue;
          }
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

  void release() {
    if (!buckets_) return;
    std::vector<Node*> pending;
    for (int b = 0; b < kBuckets; ++b) {
      if (buckets_[b]) pending.push_back(buckets_[b]);
      while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (n->lower) pending.push_back(n->lower);
        if (n->higher) pending.push_back(n->higher);
        n->~Node();
        resource_->deallocate(n, sizeof(Node), alignof(Node));
      }
    }
    resource_->deallocate(buckets_, sizeof(Node*) * kBuckets, alignof(Node*));
    buckets_ = nullptr;
    count_ = 0;
  }

  std::pmr::memory_resource* resource_;
  Node** buckets_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace kesp
