// SPDX-License-Identifier: MIT
// The context pool's free lists and chunks, and the sanitizer build in which
// every block comes from the heap.
#include "runner/context_pool.h"

#include <cstddef>
#include <new>

namespace kesp {

ContextPool::~ContextPool() = default;  // the arena frees the chunks

// The sanitizer build takes every block from the heap and gives it back at
// once (kEveryBlockFromHeap, in take and give), so that use after the end of
// a call or past a block's end is seen.

bool ContextPool::owns(const void* p) const noexcept {
  const auto* at = static_cast<const char*>(p);
  for (const char* start : chunkStarts_) {
    if (at >= start && at < start + kChunk) return true;
  }
  return false;
}

void* ContextPool::carve(std::size_t size) {
  if (static_cast<std::size_t>(end_ - next_) < size) {
    // A chunk whose note fails stays with the arena, unused.
    char* chunk = static_cast<char*>(chunks_.resource()->allocate(kChunk, kGrain));
    chunkStarts_.push_back(chunk);
    next_ = chunk;
    end_ = chunk + kChunk;
  }
  void* block = next_;
  next_ += size;
  return block;
}

void* ContextPool::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment > kGrain) return ::operator new(bytes, std::align_val_t(alignment));
  return take(bytes);
}

void ContextPool::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (alignment > kGrain) {
    ::operator delete(p, std::align_val_t(alignment));  // unsized: see context.cpp
    return;
  }
  give(p, bytes);
}

}  // namespace kesp
