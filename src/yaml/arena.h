// SPDX-License-Identifier: MIT
// Arena for the nodes, arrays and table entries of loaded documents: memory
// is taken in growing chunks and released all at once, so nothing moves and
// no destructor ever walks a tree. Beside it, the heap as a memory resource
// for the tables that do free their entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kesp {

/// Large blocks mapped on huge-page boundaries, with the huge pages they
/// fully cover marked for the kernel to back with 2 MiB pages: a big
/// document then costs a few hundred page faults instead of tens of
/// thousands. Small blocks come from the heap. Once a huge page has cost
/// more than the small pages it stands for (see Arena), blocks mapped later
/// are left to small pages.
std::pmr::memory_resource* arenaChunkResource();

class Arena final : public std::pmr::memory_resource {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() override;

  /// The arena that lives for the whole run; documents loaded by the driver
  /// and values computed by the interpreter that must outlive a call go here.
  static Arena& forRun();

  /// The arena as a memory resource (for tables); deallocation is a no-op.
  std::pmr::memory_resource* resource() { return this; }

  /// Constructs a T in the arena. Its destructor is never run.
  template <class T, class... Args>
  T* make(Args&&... args) {
    void* p = take(sizeof(T), alignof(T));
    return ::new (p) T(std::forward<Args>(args)...);
  }

  /// Uninitialised room for one T, for a caller that decides from the
  /// address what to construct there.
  template <class T>
  void* roomFor() {
    return take(sizeof(T), alignof(T));
  }

  /// Copies a range of trivially copyable values into the arena.
  template <class T>
  std::span<const T> copyArray(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (values.empty()) return {};
    void* p = take(values.size_bytes(), alignof(T));
    std::memcpy(p, values.data(), values.size_bytes());
    return {static_cast<const T*>(p), values.size()};
  }

  /// Uninitialised room for n bytes of text, valid for the arena's life.
  char* allocateText(std::size_t n) { return static_cast<char*>(take(n ? n : 1, 1)); }

  /// Copies text into the arena; the view stays valid for the arena's life.
  std::string_view copyText(std::string_view text) {
    if (text.empty()) return {};
    char* p = allocateText(text.size());
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

 private:
  struct Chunk {
    void* start;
    std::size_t size;  // bytes taken from arenaChunkResource
  };

  // The bump pointer on the fast path; the slow path faults in more of the
  // current chunk, or takes a new one when it is full.
  void* take(std::size_t bytes, std::size_t alignment) {
#if defined(KESP_SANITIZED)
    // Every block from the heap, so that the sanitizer sees each one's bounds.
    return takeSlow(bytes, alignment);
#endif
    const std::size_t avail = std::size_t(end_ - next_);
    const std::size_t pad = -reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1);
    if (bytes <= avail && pad <= avail - bytes) {
      const std::uintptr_t aligned = reinterpret_cast<std::uintptr_t>(next_) + pad;
      next_ = reinterpret_cast<char*>(aligned + bytes);
      return reinterpret_cast<void*>(aligned);
    }
    return takeSlow(bytes, alignment);
  }
  void* takeSlow(std::size_t bytes, std::size_t alignment);

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    return take(bytes ? bytes : 1, alignment);
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // The current chunk: [next_, end_) is free to hand out; [end_, hugeEnd_)
  // is marked for huge pages, handed out one huge page at a time as each is
  // faulted in and timed (a huge page that the kernel must compact memory
  // for, or that the host of a virtual machine took back, costs many times
  // the small pages it stands for); [hugeEnd_, chunkEnd_) is small pages.
  char* next_ = nullptr;
  char* end_ = nullptr;
  char* hugeEnd_ = nullptr;
  char* chunkEnd_ = nullptr;
  // Kept on the heap, not in the chunks: leak checkers do not look inside
  // mapped memory, so links stored there would make the chunks look lost.
  std::vector<Chunk> chunks_;
  std::size_t nextChunk_ = 64 * 1024;
};

inline Arena& Arena::forRun() {
  static Arena* run = new Arena;  // never destroyed: lives until the process ends
  return *run;
}

/// The heap as a memory resource, through plain operator new wherever the
/// alignment allows it. The standard new_delete_resource asks for aligned
/// storage on every call, which takes the allocator's slow path: tables
/// that the language makes and frees on every call would pay it each time.
class HeapResource final : public std::pmr::memory_resource {
 public:
  static HeapResource* instance() {
    static HeapResource resource;  // stateless: safe to use until the end
    return &resource;
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
    return ::operator new(bytes, std::align_val_t(alignment));
  }
  // Unsized deletes: clang offers the sized ones only with -fsized-deallocation,
  // and programs that include this header choose their own flags.
  void do_deallocate(void* p, std::size_t, std::size_t alignment) override {
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) ::operator delete(p);
    else ::operator delete(p, std::align_val_t(alignment));
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace kesp
