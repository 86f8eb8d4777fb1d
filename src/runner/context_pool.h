// SPDX-License-Identifier: MIT
// ContextPool: storage for the execution contexts of one chain and for
// their variable tables. Every call makes a context and a small table and
// drops both when it returns; the pool keeps freed blocks on free lists by
// size and hands them out again, so a call costs no trip to the allocator
// and the pool grows with the deepest chain, not with the number of calls.
// One pool serves one chain, which one thread uses at a time.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <vector>

#include "yaml/arena.h"

namespace kesp {

class ContextPool : public std::pmr::memory_resource {
 public:
  ContextPool() = default;
  ContextPool(const ContextPool&) = delete;
  ContextPool& operator=(const ContextPool&) = delete;
  ~ContextPool() override;

  /// A block of at least `bytes`, aligned for any object. In line: every
  /// call takes one and gives it back.
  void* take(std::size_t bytes) {
    if (kEveryBlockFromHeap || bytes > kLargest) return ::operator new(bytes);
    const std::size_t size = grains(bytes) * kGrain;
    FreeBlock*& head = free_[size / kGrain];
    if (FreeBlock* block = head) {
      head = block->next;
      return block;
    }
    return carve(size);
  }
  /// Gives back a block that take(bytes) returned.
  void give(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (kEveryBlockFromHeap || bytes > kLargest) {
      ::operator delete(block);
      return;
    }
    FreeBlock*& head = free_[grains(bytes)];
    head = ::new (block) FreeBlock{head};
  }
  /// Whether p lies in a block of the pool's own (not one from the heap);
  /// slow, for failures only.
  bool owns(const void* p) const noexcept;
  /// Whether take(bytes) hands out heap blocks rather than its own: blocks
  /// too big for the free lists, and every block under the sanitizers.
  static constexpr bool fromHeap(std::size_t bytes) {
    return kEveryBlockFromHeap || bytes > kLargest;
  }

 private:
#if defined(KESP_SANITIZED)
  static constexpr bool kEveryBlockFromHeap = true;
#else
  static constexpr bool kEveryBlockFromHeap = false;
#endif
  static constexpr std::size_t kGrain = alignof(std::max_align_t);
  static constexpr std::size_t kLargest = 512;  // bigger blocks come from the heap
  static constexpr std::size_t kChunk = 16 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  // The grains a block of `bytes` takes; at least one.
  static constexpr std::size_t grains(std::size_t bytes) {
    return bytes == 0 ? 1 : (bytes + kGrain - 1) / kGrain;
  }
  void* carve(std::size_t bytes);

  FreeBlock* free_[kLargest / kGrain + 1] = {};
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<const char*> chunkStarts_;  // for owns
  // Where the chunks come from: an arena grows its own chunks and backs the
  // large ones with huge pages, so a deep chain costs few page faults.
  Arena chunks_;
};

}  // namespace kesp
