// Arena for the nodes, arrays and table entries of loaded documents: memory
// is taken in growing chunks and released all at once, so nothing moves and
// no destructor ever walks a tree.
#pragma once

#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kesp {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  /// The arena that lives for the whole run; documents loaded by the driver
  /// and values computed by the interpreter that must outlive a call go here.
  static Arena& forRun();

  std::pmr::memory_resource* resource() { return &pool_; }

  /// Constructs a T in the arena. Its destructor is never run.
  template <class T, class... Args>
  T* make(Args&&... args) {
    void* p = pool_.allocate(sizeof(T), alignof(T));
    return ::new (p) T(std::forward<Args>(args)...);
  }

  /// Copies a range of trivially copyable values into the arena.
  template <class T>
  std::span<const T> copyArray(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (values.empty()) return {};
    void* p = pool_.allocate(values.size_bytes(), alignof(T));
    std::memcpy(p, values.data(), values.size_bytes());
    return {static_cast<const T*>(p), values.size()};
  }

  /// Copies text into the arena; the view stays valid for the arena's life.
  std::string_view copyText(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(pool_.allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

 private:
  std::pmr::monotonic_buffer_resource pool_{64 * 1024};
};

inline Arena& Arena::forRun() {
  static Arena* run = new Arena;  // never destroyed: lives until the process ends
  return *run;
}

}  // namespace kesp
