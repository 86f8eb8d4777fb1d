// SPDX-License-Identifier: MIT
// The arena's chunks. Loading a large document touches every page of its
// arena once; with 4 KiB pages the kernel's page faults cost as much as the
// scanning itself, so large chunks are placed where the kernel can back
// them with 2 MiB pages, as long as those prove cheap.
#include "yaml/arena.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>

namespace kesp {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;
// Chunks from this size up are mapped on their own.
constexpr std::size_t kMappedChunk = std::size_t(512) << 10;
// The arena's chunks double up to this size.
constexpr std::size_t kMaxChunk = std::size_t(64) << 20;
// A huge page whose fault took more processor time than this costs more
// than the 512 small faults it saves (about 0.7 ms): the free huge pages
// left are ones the kernel must compact memory for, or that a hypervisor
// took back (5 ms each), so the rest of the run takes small pages.
constexpr std::int64_t kDearHugePageNs = 1'000'000;

// Small pages are faulted in ahead, this much at a time, by one call:
// a fault taken one page at a time costs the kernel's entry and exit each
// time, which on a virtual machine is most of its cost. Memory is ready
// at most one batch ahead of use.
constexpr std::size_t kFaultBatch = std::size_t(64) << 10;

std::atomic<bool> hugePagesDear{false};
std::atomic<bool> populateRefused{false};  // a kernel without MADV_POPULATE_WRITE

constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// How much of a block of this size from the chunk resource is marked for
// huge pages: the huge pages it fills, from its start.
std::size_t hugeExtent(std::size_t bytes) {
  if (bytes < kMappedChunk || hugePagesDear.load(std::memory_order_relaxed)) return 0;
  return bytes / kHugePage * kHugePage;
}

// Processor time of this thread, so that a run preempted by another
// process is not taken for a dear fault.
std::int64_t threadNanos() {
  timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Faults in the small pages of [from, chunkEnd) that lie below need, a
// batch at a time. Returns how far memory is ready: past need. Where the
// kernel cannot, in a block from the heap (from off a page boundary), and
// in a chunk smaller than a huge page (a small document's, whose peak
// memory a batch ahead would add to), the pages fault in as they are
// touched, and all the rest is ready at once. `large`: the chunk holds a
// huge page or more.
char* populate(char* from, char* need, char* chunkEnd, bool large) {
#if defined(MADV_POPULATE_WRITE)
  if (reinterpret_cast<std::uintptr_t>(from) % kSmallPage != 0 || !large) {
    return chunkEnd;
  }
  char* ready = from;
  while (ready < need && !populateRefused.load(std::memory_order_relaxed)) {
    const std::size_t n = std::min(kFaultBatch, std::size_t(chunkEnd - ready));
    if (madvise(ready, n, MADV_POPULATE_WRITE) != 0) {
      // Refused, or out of memory: left to the faults on touch, which
      // report running out as they always have.
      populateRefused.store(true, std::memory_order_relaxed);
      break;
    }
    ready += n;
  }
  if (ready >= need) return ready;
#else
  (void)from;
  (void)need;
  (void)large;
#endif
  return chunkEnd;
}

// Faults in the huge pages of [from, hugeEnd) that lie below need, one at a
// time and timed, then the small pages after them (populate). Returns how
// far memory is ready to hand out: past need. Once a fault proves dear,
// the pages not yet faulted in lose their mark, here and in later blocks.
char* faultIn(char* from, char* need, char*& hugeEnd, char* chunkEnd, bool large) {
  char* ready = from;
  while (ready < need && ready < hugeEnd && !hugePagesDear.load(std::memory_order_relaxed)) {
    const std::int64_t start = threadNanos();
    *static_cast<volatile char*>(ready) = 0;  // fresh memory reads as zero anyway
    if (threadNanos() - start > kDearHugePageNs) {
      hugePagesDear.store(true, std::memory_order_relaxed);
    }
    ready += kHugePage;
  }
  if (ready < hugeEnd && hugePagesDear.load(std::memory_order_relaxed)) {
    madvise(ready, std::size_t(hugeEnd - ready), MADV_NOHUGEPAGE);
    hugeEnd = ready;
  }
  if (ready < hugeEnd) return ready;
  return populate(std::max(ready, hugeEnd), need, chunkEnd, large);
}

class ChunkResource final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes < kMappedChunk || alignment > kHugePage) {
      return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    const std::size_t size = roundUp(bytes, kHugePage);
    // Map one huge page more than needed and trim, to start on a boundary.
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t tail = start + size + kHugePage - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only the huge pages that the block fills: a partly used one would be
    // made resident whole. Advice only; without huge pages all works alike.
    const std::size_t full = hugeExtent(bytes);
    if (full > 0) madvise(reinterpret_cast<void*>(aligned), full, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    if (bytes < kMappedChunk || alignment > kHugePage) {
      std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
      return;
    }
    munmap(p, roundUp(bytes, kHugePage));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource* arenaChunkResource() {
  static ChunkResource* resource = new ChunkResource;  // used until the process ends
  return resource;
}

Arena::~Arena() {
  for (const Chunk& chunk : chunks_) {
#if defined(KESP_SANITIZED)
    ::operator delete(chunk.start);
#else
    arenaChunkResource()->deallocate(chunk.start, chunk.size, alignof(std::max_align_t));
#endif
  }
}

void* Arena::takeSlow(std::size_t bytes, std::size_t alignment) {
  if (alignment > alignof(std::max_align_t) || (alignment & (alignment - 1)) != 0 ||
      bytes > SIZE_MAX / 2) {
    throw std::bad_alloc();
  }
#if defined(KESP_SANITIZED)
  // Grown by doubling: one entry per block here, not one per chunk.
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 16);
  void* own = ::operator new(bytes ? bytes : 1);  // aligned for any object
  chunks_.push_back({own, bytes});
  return own;
#endif
  // The current chunk has room that is not faulted in yet.
  const std::size_t pad = -reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1);
  if (end_ < chunkEnd_ && bytes <= std::size_t(chunkEnd_ - next_) &&
      pad <= std::size_t(chunkEnd_ - next_) - bytes) {
    // The current chunk, half the next one or as large, holds a huge page.
    const bool large = nextChunk_ >= 2 * kHugePage;
    end_ = faultIn(end_, next_ + pad + bytes, hugeEnd_, chunkEnd_, large);
    return take(bytes, alignment);
  }
  chunks_.reserve(chunks_.size() + 1);  // so that a failure below leaks nothing
  // A block bigger than a quarter of the next chunk (a whole input file, a
  // long item array) gets a chunk of its own, so the current chunk's rest
  // stays in use and the big block is not rounded up to a doubled size.
  if (bytes > nextChunk_ / 4) {
    char* block =
        static_cast<char*>(arenaChunkResource()->allocate(bytes, alignof(std::max_align_t)));
    chunks_.push_back({block, bytes});
    char* hugeEnd = block + hugeExtent(bytes);
    faultIn(block, block + bytes, hugeEnd, block + bytes, bytes >= kHugePage);
    return block;
  }
  const std::size_t size = nextChunk_;
  if (nextChunk_ < kMaxChunk) nextChunk_ *= 2;
  char* chunk =
      static_cast<char*>(arenaChunkResource()->allocate(size, alignof(std::max_align_t)));
  chunks_.push_back({chunk, size});
  next_ = chunk;
  chunkEnd_ = chunk + size;
  hugeEnd_ = chunk + hugeExtent(size);
  end_ = faultIn(chunk, chunk + bytes, hugeEnd_, chunkEnd_, size >= kHugePage);
  return take(bytes, alignment);
}

}  // namespace kesp
