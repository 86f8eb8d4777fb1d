// SPDX-License-Identifier: MIT
// sameBytes: equality of two short texts (keys, names), compared in line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kesp {

/// Whether the n bytes at a and at b are the same. Keys and names are
/// mostly a few bytes long, which a call of memcmp would cost more than
/// comparing them: up to 16 bytes, two loads from each end cover the text
/// without reading past it, and the shortest, most often compared, are
/// told first.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 4) {
    // Three bytes cover the text, compared without a branch between them:
    // texts of the same length mostly differ, if at all, anywhere.
    if (n == 0) return true;
    return ((a[0] ^ b[0]) | (a[n / 2] ^ b[n / 2]) | (a[n - 1] ^ b[n - 1])) == 0;
  }
  const auto differ = [&](auto word) {
    using Word = decltype(word);
    Word ah, bh, at, bt;
    std::memcpy(&ah, a, sizeof(Word));
    std::memcpy(&bh, b, sizeof(Word));
    std::memcpy(&at, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&bt, b + n - sizeof(Word), sizeof(Word));
    return ((ah ^ bh) | (at ^ bt)) != 0;
  };
  if (n < 8) return !differ(std::uint32_t{});
  if (n <= 16) return !differ(std::uint64_t{});
  return std::memcmp(a, b, n) == 0;
}

/// Whether a and b are the same bytes.
inline bool sameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace kesp
