// SPDX-License-Identifier: MIT
// The bytes of one output line while the walk collects it: most pieces are
// a few bytes long, so appending one must cost a few instructions, not a
// call into the string library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace kesp {

class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  /// Forgets the bytes and keeps the memory.
  void clear() { size_ = 0; }
  void swap(LineBuffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  void append(std::string_view text) {
    const std::size_t n = text.size();
    if (n > capacity_ - size_) grow(n);
    copySmall(data_.get() + size_, text.data(), n);
    size_ += n;
  }
  /// Bytes past the end of what extend made room for that may be written.
  static constexpr std::size_t kSlack = 16;
  /// Makes the line n bytes longer and returns where they begin, with
  /// kSlack bytes of room after them; the caller fills them (with put)
  /// before the line is next read or extended.
  char* extend(std::size_t n) {
    if (n + kSlack > capacity_ - size_) grow(n + kSlack);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  /// For a writer of many pieces in turn, which keeps where it writes
  /// apart from the buffer: the start and the end of the line, and the
  /// bytes of room after its end.
  char* begin() { return data_.get(); }
  char* end() { return data_.get() + size_; }
  std::size_t room() const { return capacity_ - size_; }
  /// Room for n bytes more at least.
  void reserve(std::size_t n) {
    if (n > capacity_ - size_) grow(n);
  }
  /// Ends the line at `end`, a place within its room that begin() and
  /// room() told since the buffer last grew.
  void setEnd(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  /// Copies text to `to` and returns the byte after it.
  static char* put(char* to, std::string_view text) {
    copySmall(to, text.data(), text.size());
    return to + text.size();
  }
  /// put for a text that can be read up to kSlack bytes from its start: a
  /// shorter one is copied as kSlack bytes at once.
  static char* putPadded(char* to, std::string_view text) {
    if (text.size() <= kSlack) std::memcpy(to, text.data(), kSlack);
    else std::memcpy(to, text.data(), text.size());
    return to + text.size();
  }

 private:
  // Copies n bytes with loads and stores that stay inside both ranges.
  static void copySmall(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }

  // Out of line: inlined into every append, it would weigh on the frames
  // of the walk's steps.
  [[gnu::noinline]] void grow(std::size_t more) {
    const std::size_t need = size_ + more;
    if (need < size_) throw std::bad_alloc();
    std::size_t capacity = capacity_ > need / 2 ? capacity_ * 2 : need;
    if (capacity < 256) capacity = 256;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kesp
